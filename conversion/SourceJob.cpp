#include "conversion/SourceJob.h"

#include <QLoggingCategory>

#include "conversion/Completeness.h"

// The lengths behind each completeness verdict: QT_LOGGING_RULES="quillmere.completeness.debug=true".
Q_LOGGING_CATEGORY(lcCompleteness, "quillmere.completeness", QtInfoMsg)

std::optional<TFailure> TSourceJob::IncompleteDecoding(const TSourceEntry& entry) const
{
    if (!Extracted) return std::nullopt;
    TDecodedLengths lengths;
    lengths.Decoded = Extracted->Decoded;
    // The sound track's own length where the header declares one: the probe gives
    // the film's, or for a damaged AVI only what the demuxer could index.
    lengths.Track = Extracted->Structure.DeclaredTrack;
    lengths.Source = entry.Duration;
    lengths.Structure = Extracted->Structure;
    lengths.SourceChanged = Extracted->SourceChanged;
    qCDebug(lcCompleteness,
            "%s: decoded %.3f s of %.3f s probed, %.3f s declared (%.3f s by its structure); cut %d, joined %d, "
            "changed %d",
            qUtf8Printable(entry.SourcePath), double(lengths.Decoded) / 1e7, double(lengths.Source) / 1e7,
            double(lengths.Track) / 1e7, double(lengths.Structure.DeclaredAudio) / 1e7, lengths.Structure.CutShort,
            lengths.Structure.Joined, lengths.SourceChanged);
    std::optional<TFailure> failure = ::IncompleteDecoding(lengths);
    if (failure) failure->Path = entry.SourcePath;
    return failure;
}

void TSourceJob::FillResult(TSourceResult& result, const TSourceEntry& entry) const
{
    result.SourcePath = entry.SourcePath;
    result.ExistingMp3Incomplete = Plan.Incomplete;
    if (AudioTrack.Number > 0) result.AudioTrack = AudioTrack;
    for (const TChapterJob& chapter : Chapters) {
        TChapterResult row = chapter.Result;
        // A chapter that never got to its own end shares its source's.
        if (!chapter.Ended) {
            row.Outcome = result.Outcome == TOutcome::Converted ? TOutcome::Failed : result.Outcome;
            row.Failure = result.Failure;
        }
        result.Chapters << row;
    }
    if (!Extracted) return;
    result.DecodedLength = Extracted->Decoded;
    result.TrailingBytes = Extracted->Structure.TrailingBytes;
    result.ExpectedLength = Extracted->Structure.DeclaredTrack > 0 ? Extracted->Structure.DeclaredTrack : entry.Duration;
    // A cut file's own header knows the length the whole file would have had.
    if (result.Failure && result.Failure->Reason == TFailureReason::CutShort && result.Failure->Expected > 0)
        result.ExpectedLength = result.Failure->Expected;
}

void TSourceJob::DiscardWav()
{
    if (Extracted) Extracted->Wav.Discard();
    for (TChapterJob& chapter : Chapters) chapter.Wav.Discard();
}
