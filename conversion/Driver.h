#pragma once
// The batch driver: takes the sources of the list through their phases, on
// the user-interface thread. Each source in turn is given a slot: its MP3 is
// decided (and the user asked about one that stands there), its sound track is
// extracted to a temporary WAV file, the WAV file is encoded to MP3, then it
// goes and the slot takes the next source. Several slots work at once, one
// per processor core by default; sources finish in any order. Each step is
// queued, so a batch of failing sources never nests one step inside another,
// and the user is shown one message at a time.

#include <QList>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "conversion/BatchProgress.h"
#include "conversion/ConversionObserver.h"
#include "conversion/OutputPlanner.h"
#include "conversion/SourceList.h"
#include "settings/Records.h"
#include "settings/SettingsStore.h"

class TEncodeJob;
class TExtractionGraph;
struct TBuildResult;
struct TEncodeOutcome;

class TConversionDriver : public QObject {
    Q_OBJECT
public:
    // manualJob is the front end's own encode job ("&Encode"): while it runs,
    // the driver is busy too.
    TConversionDriver(TSourceList& sources, TEncodeJob& manualJob, TConversionObserver& observer,
                      TSettingsRef settings, IMessagePresenter& presenter, QObject* parent = nullptr);
    ~TConversionDriver() override;

    // A batch runs, or the front end's own encoder does.
    bool IsBusy() const;
    // The first source in flight; -1 when none.
    int CurrentIndex() const;
    // The sources in flight, in list order.
    QList<int> SourcesInFlight() const;
    // How many sources a batch converts at once: the setting, 0 meaning one per core.
    int JobCount() const;
    // Overrides the setting for this front end's batches (quillmere-batch --jobs); -1: the setting.
    void SetJobCountOverride(int jobs) { jobsOverride_ = jobs; }
    // The audio track every source of this front end's batches converts
    // (quillmere-batch --audio-track): a number or a language; empty: each
    // source's own choice. A source without it fails.
    void SetAudioTrackOverride(const QString& track) { audioTrackOverride_ = track; }

    // "&Go": converts the whole list from its first source.
    void StartBatch();
    // "&Stop": asks first, then Stop().
    void RequestStop();
    // Ends the batch at once: every encoder is killed, every graph stopped, and
    // what they wrote for the sources in flight goes.
    void Stop();

    // Every slot's encoder process ids, for tests and benchmarks.
    QList<qint64> EncoderProcessIds() const;
    // Called with each slot's extraction graph and encode job as the driver makes
    // them, before its own connections.
    std::function<void(TExtractionGraph&, TEncodeJob&)> SlotSetup;

    // Writes the list file and LastOpenDir off this thread; tests count its writes.
    TRecordWriter& Records() { return records_; }

    // How long Stop() waits for killed encoders to be gone before it removes their output.
    std::chrono::milliseconds StopWait{5000};

Q_SIGNALS:
    // A source is finished (converted, skipped or failed).
    void SourceEnded(int index);
    // The batch is over: complete, halted, or stopped by the user.
    void BatchEnded(bool stopped);
    // The list file or the settings file could not be written: the batch goes on.
    void RecordNotSaved(const QString& text);

private:
    enum class TPhase { Idle, Extracting, Encoding };
    struct TSlot;

    TSlot& SlotAt(int slot) { return *slots_[size_t(slot)]; }
    void MakeSlots(int count);
    // The order the sources of a batch start in.
    std::vector<int> StartOrder() const;
    void QueueFillSlots();
    void FillSlots();
    // The next source that may start: none while it shares its WAV file with one in flight.
    bool NextSourceMayStart() const;
    void StartSource(TSlot& slot, int index);
    void PlanOutput(TSlot& slot);
    void BeginExtraction(TSlot& slot);
    // The source is as it was probed: its audio stream is chosen and its graph built.
    void ExtractProbed(TSlot& slot);
    void OnBuilt(TSlot& slot, const TBuildResult& built);
    void OnEndOfStream(TSlot& slot, quint64 stamp);
    void OnStreamError(TSlot& slot, quint64 stamp, const TFailure& failure);
    void EncodeExtractedWave(TSlot& slot);
    // Tells the front end which records could not be written.
    void ReportNotSaved();
    void OnEncodeFinished(TSlot& slot, const TEncodeOutcome& outcome);
    void OnEncodePercentage(TSlot& slot, int percentage);
    // The source failed: the user is told why, then it is finished.
    void Fail(TSlot& slot, const TFailure& failure);
    // Tells the user what went wrong with the slot's source (unless failures are
    // only reported in the list), then finishes it.
    void ReportAndFinish(TSlot& slot, TSourceResult result);
    // The MP3 that stands there stays; the source is not extracted.
    void KeepExisting(TSlot& slot);
    void FinishSource(TSlot& slot, TSourceResult result);
    void Halt(TSlot& slot, TSourceResult result);
    void CompleteBatch();
    void EndBatch(bool stopped);
    // Stops every slot and cleans up what it wrote; the sources in flight end stopped.
    void StopSlots(const TSlot* except);
    void OnProgressTick();
    void OnRemainingTick();
    void UpdateProgress();
    void ShowRemaining();
    void ShowRunningFiles();
    void UpdateWatching();
    void ResetDisplay();
    // Asks or tells the user, one interaction at a time.
    void Interact(std::function<void()> step);
    void ShowInteractions();
    // Why a source whose sound decoded clearly short failed; none when complete.
    std::optional<TFailure> IncompleteDecoding(const TSlot& slot) const;
    QString EndOfBatchText() const;
    // The batch has ended: "Are you sure to stop...?" no longer applies and closes as if answered No.
    void WithdrawStopQuestion();
    bool IsCurrent(quint64 stamp) const { return batchRunning_ && stamp == batchStamp_; }

    TSourceList& sources_;
    TEncodeJob& manualJob_;
    TConversionObserver& observer_;
    TSettingsRef settings_;
    IMessagePresenter& presenter_;
    std::vector<std::unique_ptr<TSlot>> slots_;
    int jobsOverride_ = -1;
    QString audioTrackOverride_;

    QTimer progressTimer_;    // the extractions' positions, every 100 ms
    QTimer remainingTimer_;   // the remaining time, every second while extracting
    bool batchRunning_ = false;
    bool fillDue_ = false;
    quint64 batchStamp_ = 0;  // a queued step of a batch that has ended is dropped
    std::vector<int> startOrder_;   // the batch's sources, in the order they start
    size_t next_ = 0;         // the next of them to start
    int ended_ = 0;           // sources finished
    TOutputPlanner planner_;
    // What waits for the user: the messages about a source, or the question about its MP3.
    std::deque<std::function<void()>> interactions_;
    bool interacting_ = false;
    bool interactionDue_ = false;
    const TMessage* stopQuestion_ = nullptr;   // while the user is asked whether to stop
    TBatchProgress progress_;
    TBatchSummary summary_;
    QList<TSourceResult> failures_;   // failed and skipped sources, for the end of the batch
    TRecordWriter records_;
    // Probes of sources that changed since they were listed. Last, so that it
    // is gone first, waiting for a probe under way.
    QThreadPool reprobes_;
};
