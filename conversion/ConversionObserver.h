#pragma once
// What the engine tells a front end while it converts, and the one question
// it asks. The window draws and asks with dialogs; quillmere-batch prints and
// answers from its command line. Several sources may be in flight at once,
// so everything about a source names its index in the list.

#include <QString>
#include <QStringList>
#include <optional>

#include "encode/EncodeJob.h"

// How one source ended.
struct TSourceResult {
    enum class TOutcome {
        Converted,   // the MP3 is written
        Failed,      // reported; the batch went on
        Skipped,     // an MP3 stood there and was kept
        Halted,      // the encoder could not be run: the batch ends here
        Stopped,     // "&Stop" or an interrupt
    };
    TOutcome Outcome = TOutcome::Failed;
    QString SourcePath;
    QString Mp3Path;        // the MP3 written, or the one kept
    QStringList Messages;   // what the user was told about this source, in order
    QString TagSummary;     // the MP3's "title – artist", when tags were written
    QString Brief;          // why it failed, in a few words, for the list's status column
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
    virtual void SourceEnded(int /*index*/, const TSourceResult& /*result*/) {}
    virtual void BatchEnded(const TBatchSummary& /*summary*/) {}

    // The MP3 exists already: may it be replaced? No answer: the engine asks
    // with its dialogs through the message presenter.
    virtual std::optional<TOverwriteAnswer> AskOverwrite(const QString& /*mp3Path*/) { return std::nullopt; }
    // After "Yes to All": replace every existing MP3 of this batch? No answer: the dialog.
    virtual std::optional<bool> ConfirmOverwriteAll() { return std::nullopt; }
};
