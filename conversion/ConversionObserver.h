#pragma once
// What the engine tells a front end while it converts, and the one question
// it asks. The window draws and asks with dialogs; quillmere-batch prints and
// answers from its command line. Several sources may be in flight at once,
// so everything about a source names its index in the list.

#include <QString>
#include <QStringList>
#include <optional>

#include "core/Failure.h"
#include "core/SourceEntry.h"

// Answers to "may the MP3 that stands there be replaced?"
enum class TOverwriteAnswer { Yes, No, Cancel, YesToAll, NoToAll };

// How one source ended.
struct TSourceResult {
    using TOutcome = ::TOutcome;
    TOutcome Outcome = TOutcome::Failed;
    QString SourcePath;
    QString Mp3Path;        // the MP3 written, or the one kept
    std::optional<TFailure> Failure;   // why it failed or halted
    QStringList Messages;   // what the user was told about this source, in order, worded from Failure
    QString TagSummary;     // the MP3's "title – artist", when tags were written
    // 100-ns units: the sound the extraction wrote (-1 when it did not end), and
    // the length it should have had (the container's declared sound track, else
    // the probed length; 0 when unknown).
    qint64 DecodedLength = -1;
    qint64 ExpectedLength = 0;
    // The audio stream converted, as the probe described it; none when the
    // source listed no streams or failed before one was chosen.
    std::optional<TAudioStream> AudioTrack;
};

// What a source in flight is doing.
enum class TSourceStage { Extracting, Encoding };

struct TBatchSummary {
    bool Stopped = false;   // ended by "&Stop" or an interrupt
    bool Halted = false;    // ended because the encoder could not be run
    int Converted = 0;
    int Failed = 0;
    int Skipped = 0;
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
    // The source's WAV goes to the encoder, which writes the MP3 (under a name of its own until it is done).
    virtual void SourceEncoding(int /*index*/, const QString& /*wavPath*/, const QString& /*mp3Path*/) {}
    virtual void SourceEnded(int /*index*/, const TSourceResult& /*result*/) {}
    virtual void BatchEnded(const TBatchSummary& /*summary*/) {}

    // The MP3 exists already: may it be replaced? No answer: the engine asks
    // with its dialogs through the message presenter.
    virtual std::optional<TOverwriteAnswer> AskOverwrite(const QString& /*mp3Path*/) { return std::nullopt; }
    // After "Yes to All": replace every existing MP3 of this batch? No answer: the dialog.
    // ("No to All" needs no confirmation: it replaces nothing.)
    virtual std::optional<bool> ConfirmOverwriteAll() { return std::nullopt; }
};
