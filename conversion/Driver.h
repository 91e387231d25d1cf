#pragma once
// The batch driver: takes each source of the list through its phases, one
// after the other, on the user-interface thread: its sound track is extracted
// to a temporary WAV file, the WAV file is encoded to MP3, then it goes and the
// next source begins. Each step is queued, so a batch of failing sources never
// nests one step inside another.

#include <QObject>
#include <QTimer>
#include <chrono>

#include "conversion/BatchProgress.h"
#include "conversion/ConversionObserver.h"
#include "conversion/SourceList.h"
#include "extract/WavWriter.h"
#include "settings/SettingsStore.h"

class TEncodeJob;
class TExtractionGraph;
struct TEncodeOutcome;

class TConversionDriver : public QObject {
    Q_OBJECT
public:
    enum class TPhase { Idle, Extracting, Encoding };

    TConversionDriver(TSourceList& sources, TExtractionGraph& graph, TEncodeJob& job, TConversionObserver& observer,
                      TSettingsRef settings, IMessagePresenter& presenter, QObject* parent = nullptr);

    // An encoder runs, an extraction is being watched, or the next source is due.
    bool IsBusy() const;
    TPhase Phase() const { return phase_; }
    // The source being worked on; -1 when none.
    int CurrentIndex() const { return current_; }

    // "&Go": converts the whole list from its first source.
    void StartBatch();
    // "&Stop": asks first, then Stop().
    void RequestStop();
    // Ends the batch at once: the encoder is killed, the graph stopped, and what
    // they wrote for the current source goes.
    void Stop();

    // A halted batch keeps its WAV file for the next batch to replace; a front
    // end that runs no next batch lets it go.
    void DiscardHaltedWav() { wav_.Discard(); }

    // How long Stop() waits for a killed encoder to be gone before it removes its output.
    std::chrono::milliseconds StopWait{5000};

Q_SIGNALS:
    // A source is finished (converted, skipped or failed); the next one is about to start.
    void SourceEnded(int index);
    // The batch is over: complete, halted, or stopped by the user.
    void BatchEnded(bool stopped);
    // The list file or the settings file could not be written: the batch goes on.
    void RecordNotSaved(const QString& text);

private:
    void QueueNextSource();
    void StartNextSource();
    void OnEndOfStream(quint64 job);
    void OnStreamError(quint64 job, const QString& text);
    void EncodeExtractedWave();
    void OnEncodeFinished(const TEncodeOutcome& outcome);
    void OnEncodePercentage(int percentage);
    void FinishSource(TSourceResult result);
    void CompleteBatch();
    void EndBatch(bool stopped);
    void OnProgressTick();
    void OnRemainingTick();
    void ShowProgress();
    void ResetDisplay();
    void StopWatching();
    // Takes the stopped graph's WAV file, if it has one, into wav_.
    void TakeWavFromGraph();
    // The message for a source whose sound decoded clearly short; empty when complete.
    QString IncompleteDecoding(const TSourceEntry& entry) const;

    TSourceList& sources_;
    TExtractionGraph& graph_;
    TEncodeJob& job_;
    TConversionObserver& observer_;
    TSettingsRef settings_;
    IMessagePresenter& presenter_;

    QTimer progressTimer_;    // the extraction's position, every 100 ms
    QTimer remainingTimer_;   // the remaining time, every second while extracting
    TPhase phase_ = TPhase::Idle;
    bool batchRunning_ = false;
    bool nextSourceDue_ = false;
    quint64 batchStamp_ = 0;  // a queued step of a batch that has ended is dropped
    int current_ = -1;
    qint64 currentDuration_ = 0;   // the current source as its graph reports it, 100-ns units
    qint64 decodedDuration_ = -1;  // what its extraction wrote; -1 until it has ended
    TBatchProgress progress_;
    TBatchSummary summary_;
    // The current source's WAV file, locked from its creation until it goes.
    TOwnWavFile wav_;
};
