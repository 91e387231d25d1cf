#pragma once
// The encode job: runs the encoder on one extracted WAV file and gives the MP3
// the path it was handed. The encoder writes under a hidden name of its own;
// the MP3 takes its name only once the run has ended well and its tags are in.
// Where the MP3 goes, and whether it may replace a file, is the caller's
// decision, made before the job starts.

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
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
    // The WAV's loudness as the extraction measured it, which a normalising
    // encoder scales; not Measured: the sound is encoded as it is.
    TLoudness Loudness;
    // The reason's code when the WAV holds only part of the source: the MP3 is
    // marked as incomplete before it takes its name, so no run takes it for done.
    QString IncompleteBecause;
    // The encoder's options as the caller took them when this source's encoder
    // starts; none: the settings as they stand now.
    std::optional<TEncoderSettings> Encoder;
    // Samples of the neighbouring sound that the WAV holds before and after
    // the MP3's own (a chapter's): encoded so that the seams sound as in the
    // source, then counted as the encoder's delay and padding in its header,
    // which gapless players drop (GaplessHeader.h).
    int LeadIn = 0;
    int LeadOut = 0;
};

// The encoder's options for the request, exactly as its job passes them: the
// request's encoder settings (else `current`), with room for its tags and the
// scale that normalises its loudness.
QStringList EncoderOptionsFor(const TEncodeRequest& request, const TEncoderSettings& current);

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
    // once when nothing could be started. Ignored while a run is busy.
    void Encode(const TEncodeRequest& request);
    // The encoder runs, or its MP3 is being finished (tags, flush, name) on a
    // worker thread: OnFinished is still to come.
    bool Busy() const { return process_.Active() || finishing_; }
    // Kills a running encoder; an MP3 being finished does not take its name
    // unless it has already. OnFinished follows either way (Stopped, or how
    // the finishing ended).
    void Stop();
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

private:
    void StartEncoderProcess();
    // sender is the runner when an encoder run has ended, nullptr when it never ran.
    void EncodeFinished(TChildProcess* sender, std::optional<TFailure> notRun = std::nullopt);
    // Why a run that ended on its own failed; none when it ended well.
    std::optional<TFailure> FailedRun(const TChildProcess& sender) const;
    // What the worker thread's finishing of the MP3 ended with.
    struct TFinished {
        TOutcome Kind = TOutcome::Failed;
        std::optional<TFailure> Failure;
        QString TagSummary;
    };
    // Worker thread: tags in, on disk, under its name. Nothing on the
    // interface thread touches the request or the partial output meanwhile.
    TFinished FinishOutput();
    std::optional<TFailure> WriteTags(QString* summary);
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
    bool finishing_ = false;          // a worker finishes the MP3
    std::atomic<bool> stopRequested_{false};
    // Tag writing, flush and rename scale with the MP3: off the caller's
    // thread, which may be the window's. After what it uses: destroyed (and
    // waited for) before it.
    QThreadPool finisher_;

    // Last member: destroyed first, so it kills a running encoder before the rest goes.
    TChildProcess process_;
};
