#pragma once
// What the engine tells a front end while it converts, and the one question
// it asks. The window draws and asks with dialogs; quillmere-batch prints and
// answers from its command line. Several sources may be in flight at once,
// so everything about a source names its index in the list. The engine words
// nothing and waits for nobody: a question or a failure comes with an id, and
// the front end answers it (TConversionDriver::AnswerOverwrite,
// AcknowledgeFailure) whenever its user has decided.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/Failure.h"
#include "core/SourceEntry.h"

// Answers to "may the MP3 that stands there be replaced?" YesToAll is the
// answer once the user has confirmed it; a "Yes to All" taken back is No.
enum class TOverwriteAnswer { Yes, No, Cancel, YesToAll, NoToAll };

// The MP3 a source would write stands there already: may it be replaced?
struct TOverwriteQuestion {
    quint64 Id = 0;
    int Index = -1;
    QString Mp3Path;
    // The same as TConversionDriver::AnswerOverwrite(Id, answer); harmless once the batch has gone.
    std::function<void(TOverwriteAnswer)> Answer;
};

// A source failed; its slot takes no new source until the front end has told
// the user and acknowledged it. Not sent for a failure the settings keep quiet.
struct TFailureNotice {
    quint64 Id = 0;
    int Index = -1;
    TFailure Failure;
    // The same as TConversionDriver::AcknowledgeFailure(Id).
    std::function<void()> Acknowledge;
};

// How one chapter of a source split by its chapters ended: each has its own MP3.
struct TChapterResult {
    int Number = 0;       // from 1, in the order of the source's chapters
    int Count = 0;        // how many chapters the source has
    QString Title;
    qint64 Start = 0;     // 100-ns units from the start of the sound, as its MP3 holds it
    qint64 End = 0;
    TOutcome Outcome = TOutcome::Failed;
    QString Mp3Path;      // written, kept, or the one that was meant
    std::optional<TFailure> Failure;
    QString TagSummary;
};

// How one source ended.
struct TSourceResult {
    using TOutcome = ::TOutcome;
    TOutcome Outcome = TOutcome::Failed;
    QString SourcePath;
    QString Mp3Path;        // the MP3 written, or the one kept
    std::optional<TFailure> Failure;   // why it failed or halted; each front end words it
    QString TagSummary;     // the MP3's "title – artist", when tags were written
    // 100-ns units: the sound the extraction wrote (-1 when it did not end), and
    // the length it should have had (the container's declared sound track, else
    // the probed length; 0 when unknown).
    qint64 DecodedLength = -1;
    qint64 ExpectedLength = 0;
    // The audio stream converted, as the probe described it; none when the
    // source listed no streams or failed before one was chosen.
    std::optional<TAudioStream> AudioTrack;
    // Bytes after the end of the source's container that belong to nothing
    // (a download tool's leftovers): the demuxer ignored them; 0 when none.
    qint64 TrailingBytes = 0;
    // The MP3 that stood under its name did not hold the whole source (an
    // earlier run kept it from a source that decoded short, or the source has
    // grown since): it was not taken as done.
    bool ExistingMp3Incomplete = false;
    // A source split by its chapters: one row per chapter, in order (its
    // Mp3Path is then their folder). The source is converted when every
    // chapter is; it failed when any chapter failed.
    QList<TChapterResult> Chapters;
};

// What a source in flight is doing.
enum class TSourceStage { Extracting, Encoding };

struct TBatchSummary {
    bool Stopped = false;   // ended by "&Stop" or an interrupt
    bool Halted = false;    // ended because the encoder could not be run
    std::optional<TFailure> HaltedBy;   // why the encoder could not be run
    int Converted = 0;
    int Failed = 0;
    int Skipped = 0;
    // The sources that failed or kept their MP3, in the order they ended.
    QList<TSourceResult> NotConverted;
};

class TConversionObserver {
public:
    virtual ~TConversionObserver() = default;

    // The source being worked on; empty when none.
    virtual void CurrentSourceChanged(const QString& /*path*/) {}
    // The batch progress in per-mille (0..1000).
    virtual void ProgressChanged(int /*perMille*/) {}
    // "h:nn:ss", or empty when the batch is over.
    virtual void RemainingTimeChanged(const QString& /*text*/) {}

    virtual void SourceStarted(int /*index*/, const QString& /*sourcePath*/) {}
    // A source in flight has reached this percentage of its stage.
    virtual void SourceProgressChanged(int /*index*/, TSourceStage /*stage*/, int /*percent*/) {}
    // The source's WAV goes to the encoder, which writes the MP3 (under a name
    // of its own until it is done); encoderOptions are the ones it is given.
    virtual void SourceEncoding(int /*index*/, const QString& /*wavPath*/, const QString& /*mp3Path*/,
                                const QStringList& /*encoderOptions*/) {}
    virtual void SourceEnded(int /*index*/, const TSourceResult& /*result*/) {}
    virtual void BatchEnded(const TBatchSummary& /*summary*/) {}

    // One at a time: the next question or failure comes once this one is answered.
    // The source waits for the answer; the question goes unanswered when the
    // batch ends first (the answer is then ignored).
    // An observer that asks nobody keeps the file, as Enter would.
    virtual void OverwriteAsked(const TOverwriteQuestion& question) { question.Answer(TOverwriteAnswer::No); }
    // The source failed: tell the user, then acknowledge it. One that tells
    // nobody lets the source go on at once.
    virtual void FailureReported(const TFailureNotice& notice) { notice.Acknowledge(); }
};
