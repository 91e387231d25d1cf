#pragma once
// The batch driver: takes the sources of the list through their phases, on
// the user-interface thread. Each source in turn is given a slot, which runs
// its job (SourceJob.h): its MP3 is decided (and the user asked about one
// that stands there), its sound track is extracted to a temporary WAV file,
// the WAV file is encoded to MP3, then it goes and the slot takes the next
// source. Several slots work at once, one per processor core by default;
// sources finish in any order. Each step is queued, so a batch of failing
// sources never nests one step inside another. The driver never waits for
// the user: questions and failures go to the front end one at a time
// (QuestionQueue.h), and a source goes on when its answer comes back.

#include <QList>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "conversion/BatchProgress.h"
#include "conversion/ConversionObserver.h"
#include "conversion/OutputPlanner.h"
#include "conversion/QuestionQueue.h"
#include "conversion/SourceJob.h"
#include "conversion/SourceList.h"
#include "settings/Records.h"
#include "settings/SettingsStore.h"

class TEncodeJob;
class TExtractionGraph;
struct TBuildResult;
struct TEncodeOutcome;
struct TWavParts;

class TConversionDriver : public QObject {
    Q_OBJECT
public:
    // manualJob is the front end's own encode job ("&Encode"): while it runs,
    // the driver is busy too.
    TConversionDriver(TSourceList& sources, TEncodeJob& manualJob, TConversionObserver& observer,
                      TSettingsRef settings, QObject* parent = nullptr);
    ~TConversionDriver() override;

    // A batch runs (or is being stopped), or the front end's own encoder runs.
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

    // "&Go": converts the whole list from its first source. False, and nothing
    // happens, while busy or when the list is empty.
    bool StartBatch();
    // "&Stop" once the user has confirmed it, or an interrupt: every encoder is
    // killed and every graph stopped; what they wrote for the sources in flight
    // goes as each encoder is reported gone (after StopWait at the latest),
    // then BatchEnded follows. False when no batch runs.
    bool Stop();

    // The user's answer to TConversionObserver::OverwriteAsked. False when the
    // question no longer applies (its batch has ended) or was answered already.
    bool AnswerOverwrite(quint64 id, TOverwriteAnswer answer);
    // The user has seen TConversionObserver::FailureReported: its slot takes the next source.
    bool AcknowledgeFailure(quint64 id);
    // quillmere-batch --overwrite yes or no: every name is answered in advance
    // (true: replace, false: keep); none asks.
    void SetOverwritePreset(std::optional<bool> replace) { planner_.SetPresetAnswer(replace); }

    // Every slot's encoder process ids, for tests and benchmarks.
    QList<qint64> EncoderProcessIds() const;
    // Called with each slot's extraction graph and encode job as the driver makes
    // them, before its own connections.
    std::function<void(TExtractionGraph&, TEncodeJob&)> SlotSetup;

    // Writes the list file and LastOpenDir off this thread; tests count its writes.
    TRecordWriter& Records() { return records_; }

    // How long Stop() waits for killed encoders to be reported gone before the
    // batch ends without them.
    std::chrono::milliseconds StopWait{5000};

Q_SIGNALS:
    // A source is finished (converted, skipped or failed).
    void SourceEnded(int index);
    // The batch is over: complete, halted, or stopped by the user.
    void BatchEnded(bool stopped);
    // The list file or the settings file could not be written: the batch goes on.
    void RecordNotSaved(const QString& text);

private:
    struct TSlot;
    enum class TEnding { Stopped, Halted };

    void MakeSlots(int count);
    // The order the sources of a batch start in.
    std::vector<int> StartOrder() const;
    void QueueFillSlots();
    void FillSlots();
    // The next source that may start: none while it shares its WAV file with one in flight.
    bool NextSourceMayStart() const;
    void StartSource(TSlot& slot, int index);
    void PlanOutput(TSlot& slot);
    // The planner's step for the source's MP3 name.
    void TakeStep(TSlot& slot, TOutputPlanner::TStep step);
    // The source is split by its chapters: each chapter's MP3 name is taken,
    // and the user asked about each one that stands there, in order from `from`.
    void PlanChapters(TSlot& slot);
    void DecideChapters(TSlot& slot, size_t from);
    // The extracted WAV is cut into the chapters' parts off this thread; each
    // part is then encoded in turn.
    void CutChapters(TSlot& slot);
    void OnChaptersCut(TSlot& slot, TWavParts& cut);
    void EncodeNextChapter(TSlot& slot);
    void OnChapterEncoded(TSlot& slot, const TEncodeOutcome& outcome);
    void FinishChapters(TSlot& slot);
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
    void Fail(TSlot& slot, const TFailure& failure);
    // The front end hears what went wrong with the slot's source (unless failures
    // are only reported in the list); once it has told the user, the source is finished.
    void ReportAndFinish(TSlot& slot, TSourceResult result);
    // The MP3 that stands there stays; the source is not extracted.
    void KeepExisting(TSlot& slot);
    void FinishSource(TSlot& slot, TSourceResult result);
    void Halt(TSlot& slot, TSourceResult result);
    void CompleteBatch();
    // No source starts or goes on any more; what waits for the user is dropped.
    void StopRunning();
    // Kills every slot's encoder (but except's) and stops its graph; the batch
    // ends once every killed encoder is reported gone.
    void StopSlots(const TSlot* except, TEnding ending);
    // A stopped slot's source is over: its encoder is gone (or StopWait has
    // passed). written: the MP3 that took its name before the stop came.
    void EndStoppedSource(TSlot& slot, const QString& written = QString());
    void FinishStopping();
    void EndBatch(bool stopped);
    void OnProgressTick();
    void OnRemainingTick();
    void UpdateProgress();
    void ShowRemaining();
    void ShowRunningFiles();
    void UpdateWatching();
    bool IsCurrent(quint64 stamp) const { return batchRunning_ && stamp == batchStamp_; }
    // The slot still works on the source it had when stamp was taken.
    bool StillAt(const TSlot& slot, quint64 stamp, int index) const;

    TSourceList& sources_;
    TEncodeJob& manualJob_;
    TConversionObserver& observer_;
    TSettingsRef settings_;
    std::vector<std::unique_ptr<TSlot>> slots_;
    int jobsOverride_ = -1;
    QString audioTrackOverride_;

    QTimer progressTimer_;    // the extractions' positions, every 100 ms
    QTimer remainingTimer_;   // the remaining time, every second while extracting
    QTimer stopTimer_;        // the wait for killed encoders
    bool batchRunning_ = false;
    bool stopping_ = false;   // killed encoders have not all been reported gone
    TEnding ending_ = TEnding::Stopped;
    std::optional<QPair<int, TSourceResult>> halted_;   // the source whose encoder could not be run
    bool fillDue_ = false;
    quint64 batchStamp_ = 0;  // a queued step of a batch that has ended is dropped
    std::vector<int> startOrder_;   // the batch's sources, in the order they start
    size_t next_ = 0;         // the next of them to start
    int ended_ = 0;           // sources finished
    TOutputPlanner planner_;
    TQuestionQueue questions_;
    TBatchProgress progress_;
    TBatchSummary summary_;
    TRecordWriter records_;
    // Probes of sources that changed since they were listed. Last, so that it
    // is gone first, waiting for a probe under way.
    QThreadPool reprobes_;
};
