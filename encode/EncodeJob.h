#pragma once
// The encode job: runs the encoder on one extracted WAV file and gives the MP3
// the path it was handed. The encoder writes under a hidden name of its own;
// the MP3 takes its name only once the run has ended well and its tags are in.
// Where the MP3 goes, and whether it may replace a file, is the caller's
// decision, made before the job starts.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "core/Failure.h"
#include "core/SourceTags.h"
#include "encode/ChildProcess.h"
#include "encode/EncoderOutputParser.h"
#include "encode/PartialOutput.h"
#include "settings/SettingsStore.h"

struct TEncodeRequest {
    QString WavPath;
    QString SourcePath;   // what the WAV was decoded from, for messages; empty: the WAV is the source
    QString Mp3Path;
    bool MayReplace = false;   // the user agreed to replace what stands at Mp3Path
    // Written before the MP3 takes its name; none: the encoder's own stay as they are.
    std::optional<TSourceTags> Tags;
    // The reason's code when the WAV holds only part of the source: the MP3 is
    // marked as incomplete before it takes its name, so no run takes it for done.
    QString IncompleteBecause;
    // The encoder's options as the caller took them when this source's encoder
    // starts; none: the settings as they stand now.
    std::optional<TEncoderSettings> Encoder;
};

// How an encode ended: Converted, Failed, Halted (the encoder cannot be run)
// or Stopped.
struct TEncodeOutcome {
    TOutcome Kind = TOutcome::Failed;
    QString Mp3Path;                  // written, or the one that was meant
    std::optional<TFailure> Failure;  // why, unless converted or stopped
    QString TagSummary;               // the MP3's "title – artist" when tags were written
};

class TEncodeJob : public QObject {
    Q_OBJECT
public:
    explicit TEncodeJob(TSettingsRef settings, QObject* parent = nullptr);
    ~TEncodeJob() override;

    // Starts the encoder on the request; OnFinished follows exactly once, at
    // once when nothing could be started. Ignored while a run is active.
    void Encode(const TEncodeRequest& request);
    // Every encode ends here exactly once: converted, failed, halted or stopped.
    std::function<void(const TEncodeOutcome&)> OnFinished;
    // The encoder's completion percentage while it runs.
    std::function<void(int percentage)> OnPercentage;

    // The hidden "&Encode" (Ctrl+E). Its list is filled only by a batch, for
    // the batch's own jobs, and emptied before the batch ends, so on its own
    // it checks the encoder and finds nothing to encode: what the front end
    // tells the user. None while a run is active (the shortcut does nothing then).
    std::optional<TFailure> EncodeListed() const;

    // Why the encoder cannot be run; none when it is where the settings say.
    std::optional<TFailure> EncoderMissing() const;
    // The encoder's path made absolute; a relative path counts from the program's folder.
    QString ResolvedEncoderPath() const;
    static quint8 MapPriority(int priority);

    TChildProcess& Process() { return process_; }
    TEncoderOutputParser& Parser() { return parser_; }
    // The MP3 the last run wrote; empty after a failed or stopped one.
    QString LastOutputPath() const { return lastOutput_; }

    // Removes what the current run's encoder has written; the MP3 it was meant
    // to become (and a file of the user's under that name) stays as it was.
    void DiscardPartialOutput() { partial_.Discard(); }

private:
    void StartEncoderProcess();
    // sender is the runner when an encoder run has ended, nullptr when it never ran.
    void EncodeFinished(TChildProcess* sender, std::optional<TFailure> notRun = std::nullopt);
    // Why a run that ended on its own failed; none when it ended well.
    std::optional<TFailure> FailedRun(const TChildProcess& sender) const;
    std::optional<TFailure> WriteTags();
    void Finish(TOutcome kind, std::optional<TFailure> failure);
    // A failure of this run's encode, naming the file being encoded.
    TFailure RunFailure(TFailure failure) const;
    // The file a message about this encode names.
    QString EncodedName() const;

    TSettingsRef settings_;
    TEncoderOutputParser parser_;
    TEncodeRequest request_;
    QString lastOutput_;
    QString tagSummary_;
    bool reservedTagRoom_ = false;   // the encoder left room for the tag in front of the sound
    TPartialOutput partial_;

    // Last member: destroyed first, so it kills a running encoder before the rest goes.
    TChildProcess process_;
};
