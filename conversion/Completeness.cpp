#include "conversion/Completeness.h"

#include <QRegularExpression>

#include "core/Clock.h"

namespace {

constexpr qint64 kSecond = 10000000;   // 100-ns units
// Container estimates of intact files miss the decoded length by a few percent
// (a bit rate that averages, a last frame counted whole) and by well under a
// tenth of a second; a shortfall beyond both is lost audio.
constexpr qint64 kMaxShortfall = kSecond / 2;
constexpr int kMinPercent = 90;

bool ClearlyShort(qint64 length, qint64 expected)
{
    return expected - length > kMaxShortfall && length * 100 < expected * kMinPercent;
}

QString Text(qint64 decoded, qint64 expected)
{
    // The whole seconds decoded, of the length rounded: more than half a second
    // apart, the two never read the same.
    return QStringLiteral("only %1 of %2 could be decoded; the source may be damaged")
        .arg(FormatPlayingTime(decoded / kSecond), FormatPlayingTime((expected + kSecond / 2) / kSecond));
}

} // namespace

QString IncompleteDecodingText(const TDecodedLengths& l)
{
    if (l.Decoded < 0) return {};
    // The sound track's own length where the container declares one: it may end before the film.
    const qint64 expected = l.Track > 0 ? l.Track : l.Source;
    if (expected <= 0 || !ClearlyShort(l.Decoded, expected)) return {};
    return Text(l.Decoded, expected);
}

QString IncompleteDecodingBrief(const QString& incompleteText)
{
    static const QRegularExpression shape(QStringLiteral("^only (\\S+) of (\\S+) could be decoded"));
    const QRegularExpressionMatch m = shape.match(incompleteText);
    return m.hasMatch() ? QStringLiteral("damaged: %1 of %2 decoded").arg(m.captured(1), m.captured(2)) : QString();
}
