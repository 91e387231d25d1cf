#pragma once
// One source of a batch, from its plan to its end: where its MP3 goes and
// whether it may replace what stands there, what its extraction delivered,
// and how its encoding went. A source reads the settings twice, and only
// then: when its plan is made (its MP3's name and folder) and when its
// encoder starts (the encoder's options). A change in Options applies to the
// sources that reach those moments after it.

#include <QString>
#include <optional>
#include <vector>

#include "conversion/ConversionObserver.h"
#include "core/SourceEntry.h"
#include "extract/ExtractionGraph.h"
#include "extract/TemporaryWav.h"
#include "settings/SettingsStore.h"

// Where the source's MP3 goes, decided before anything is extracted.
struct TSourcePlan {
    QString Mp3Path;             // the name the planner took for it; empty until planned
    bool MayReplace = false;     // what stands there may be replaced (asked, or "to all")
    bool Incomplete = false;     // what stands there is an MP3 that does not hold the whole source
    TEncoderSettings Settings;   // the settings as the plan was made
};

// One chapter's MP3 of a source split by its chapters.
struct TChapterJob {
    TChapterResult Result;       // its number, title and times; its planned MP3 until it ends
    QString Performer;           // the chapter's own, when it has one
    bool MayReplace = false;     // what stands at its MP3's name may be replaced
    bool Incomplete = false;     // what stands there is an MP3 that does not hold the whole chapter
    bool Keep = false;           // what stands there stays: not encoded
    bool Ended = false;          // Result holds how it ended
    bool Written = false;        // its MP3 took its name
    TOwnWavFile Wav;             // its part of the extracted sound, until it is encoded
    TLoudness Loudness;          // of its part
    int LeadIn = 0;              // frames of its neighbours its WAV holds before and after its own
    int LeadOut = 0;
};

struct TSourceJob {
    enum class TStage {
        Planning,     // its MP3 decided, or the user asked about the one there
        Extracting,   // its graph is being built or runs
        Encoding,     // its encoder runs
        Reporting,    // it failed and waits for the user to have seen why
        Stopping,     // "&Stop" killed its encoder, which has not yet gone
    };

    explicit TSourceJob(int index) : Index(index) {}

    int Index;   // in the list
    TStage Stage = TStage::Planning;
    TSourcePlan Plan;
    TAudioStream AudioTrack;   // the stream extracted; Number 0 when the source listed none
    qint64 Duration = 0;       // as the graph reports it, 100-ns units
    // The extraction's hand-over, once its stream has ended.
    std::optional<TExtractionResult> Extracted;
    // Why its sound decoded short, as found when its extraction ended: the
    // MP3 is kept, marked as incomplete, and the source fails.
    std::optional<TFailure> ShortDecoding;
    // The encoder's options as they stood when its encoder started.
    std::optional<TEncoderSettings> EncodedWith;
    bool Mp3Written = false;
    // Split by its chapters: one MP3 each, encoded one after another. Empty:
    // one MP3 for the whole source.
    std::vector<TChapterJob> Chapters;
    size_t ChapterEncoding = 0;   // the chapter whose encoder runs
    bool Split() const { return !Chapters.empty(); }
    // The source's weight reached, as the batch progress counts it.
    qint64 ExtractedPart = 0;
    double EncodedPart = 0;

    // Why a source whose sound decoded clearly short failed; none when complete
    // or when its extraction did not end.
    std::optional<TFailure> IncompleteDecoding(const TSourceEntry& entry) const;
    // Completes the result with what the job knows about the source.
    void FillResult(TSourceResult& result, const TSourceEntry& entry) const;
    // The WAV goes (not the source itself, when it is its own WAV).
    void DiscardWav();
};
