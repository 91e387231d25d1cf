#include "app/Completeness.h"

namespace {

constexpr qint64 kSecond = 10000000;   // 100-ns units
// Container estimates of intact files miss the decoded length by a few percent
// (a bit rate that averages, a last frame counted whole) and by well under a
// tenth of a second; a shortfall beyond both is lost audio.
constexpr qint64 kMaxShortfall = kSecond / 2;
constexpr int kMinPercent = 90;

QString FormatSeconds(qint64 seconds)
{
    const auto two = [](qint64 v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    if (seconds < 3600) return QString::number(seconds / 60) + QLatin1Char(':') + two(seconds % 60);
    return QString::number(seconds / 3600) + QLatin1Char(':') + two(seconds / 60 % 60) + QLatin1Char(':') +
           two(seconds % 60);
}

} // namespace

QString IncompleteDecodingText(qint64 decoded, qint64 probed)
{
    if (decoded < 0 || probed <= 0) return {};
    if (probed - decoded <= kMaxShortfall || decoded * 100 >= probed * kMinPercent) return {};
    // The whole seconds decoded, of the length rounded: more than half a second
    // apart, the two never read the same.
    return QStringLiteral("only %1 of %2 could be decoded; the source may be damaged")
        .arg(FormatSeconds(decoded / kSecond), FormatSeconds((probed + kSecond / 2) / kSecond));
}
