#include "conversion/Completeness.h"

#include "encode/Mp3Wholeness.h"

namespace {

constexpr qint64 kSecond = 10000000;   // 100-ns units
// Container estimates of intact files miss the decoded length by a few percent
// (a bit rate that averages, a last frame counted whole) and by well under a
// tenth of a second; a shortfall beyond both is lost audio.
constexpr qint64 kMaxShortfall = kSecond / 2;
constexpr int kMinPercent = 90;
// A file whose structure says it was cut off needs no percentage: only the
// last frame's rounding may separate what was decoded from what it declares.
constexpr qint64 kCutFileShortfall = kSecond / 4;

bool ClearlyShort(qint64 length, qint64 expected)
{
    return expected - length > kMaxShortfall && length * 100 < expected * kMinPercent;
}

TFailure Failure(TFailureReason reason, qint64 decoded, qint64 expected)
{
    TFailure failure(reason);
    failure.Decoded = decoded;
    failure.Expected = expected;
    return failure;
}

} // namespace

std::optional<TFailure> IncompleteDecoding(const TDecodedLengths& l)
{
    if (l.Decoded < 0) return std::nullopt;
    // The sound track's own length where the container declares one: it may end before the film.
    const qint64 expected = l.Track > 0 ? l.Track : l.Source;
    // Whatever was decoded, it is not the file that is there now.
    if (l.SourceChanged) return Failure(TFailureReason::SourceChanged, l.Decoded, expected);
    // The demuxer stopped at the end of the first of them.
    if (l.Structure.Joined) return Failure(TFailureReason::JoinedFiles, l.Decoded, expected);
    if (l.Structure.CutShort) {
        // A download that stopped is reported even where all its sound came
        // through (an AVI cut inside its closing index): the file is not whole.
        // The length it would have held is shown only where it tells more.
        const qint64 declared = l.Structure.DeclaredAudio;
        const bool shortOfDeclared = declared > 0 && declared - l.Decoded > kCutFileShortfall;
        return Failure(TFailureReason::CutShort, l.Decoded, shortOfDeclared ? declared : 0);
    }
    if (expected <= 0 || !ClearlyShort(l.Decoded, expected)) return std::nullopt;
    return Failure(TFailureReason::CutShort, l.Decoded, expected);
}

bool IsIncompleteMp3(const QString& mp3Path, const TSourceEntry& source)
{
    const TExistingMp3 mp3 = InspectMp3(mp3Path);
    if (mp3.MarkedIncomplete) return true;
    if (mp3.EncodedLength <= 0) return false;
    // The length the extraction checks a decoding against, by the same rule:
    // an MP3 that passed then passes now while its source stays as it was.
    const qint64 declared = DeclaredAudioDuration(ReadContainerHeader(source.SourcePath));
    const qint64 expected = declared > 0 ? declared : source.Duration;
    return expected > 0 && ClearlyShort(mp3.EncodedLength, expected);
}

bool IsIncompleteMp3(const QString& mp3Path, qint64 expectedLength)
{
    const TExistingMp3 mp3 = InspectMp3(mp3Path);
    if (mp3.MarkedIncomplete) return true;
    return mp3.EncodedLength > 0 && expectedLength > 0 && ClearlyShort(mp3.EncodedLength, expectedLength);
}
