#include "conversion/Completeness.h"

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

} // namespace

std::optional<TFailure> IncompleteDecoding(const TDecodedLengths& l)
{
    if (l.Decoded < 0) return std::nullopt;
    // The sound track's own length where the container declares one: it may end before the film.
    const qint64 expected = l.Track > 0 ? l.Track : l.Source;
    if (expected <= 0 || !ClearlyShort(l.Decoded, expected)) return std::nullopt;
    TFailure failure(TFailureReason::CutShort);
    failure.Decoded = l.Decoded;
    failure.Expected = expected;
    return failure;
}
