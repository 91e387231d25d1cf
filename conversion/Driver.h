#pragma once
// The conversion driver: walks the source list, extracting each source's sound
// track and encoding it, one after the other, on the user-interface thread.

#include <QObject>
#include <QTimer>

#include "core/RunState.h"
#include "conversion/SourceList.h"
#include "extract/WavWriter.h"

class IProgressView;
class TEncodeJob;
class TExtractionGraph;

class TConversionDriver : public QObject {
    Q_OBJECT
public:
    TConversionDriver(TRunState& run, TSourceList& sources, TExtractionGraph& graph, TEncodeJob& job,
                      IProgressView& view, QObject* parent = nullptr);

    // An encoder runs or an extraction is being watched.
    bool IsBusy() const;

    void StartBatch();  // "&Go"
    void RequestStop();  // "&Stop"
    void ProcessNextSource();
    // namedAfter: the path the MP3 is named after when the WAV file stands
    // away from its source; empty: the WAV file's own.
    void EncodeExtractedWave(const QString& wavPath, const QString& namedAfter = {});
    void Timer1Timer();
    void Timer2Timer();

    QTimer Timer1;  // progress during extraction, 100 ms
    QTimer Timer2;  // remaining time, 1000 ms

    // How long "&Stop" waits for the encoder to be gone before it deletes its output.
    int StopWaitMs = 5000;

Q_SIGNALS:
    // A source is finished (converted, skipped or failed); the next one is about to start.
    void SourceEnded(int index);
    // The batch has ended: completed, or stopped by the user.
    void BatchEnded(bool stopped);
    // The list file or the settings file could not be written; the batch goes on.
    void RecordNotSaved(const QString& text);

private:
    void OnEndOfStream(quint64 job);
    void OnStreamError(quint64 job, const QString& text);
    void ShowProgress();
    void ResetDisplay();
    // Takes the stopped graph's WAV file, if it has one, into wav_.
    void TakeWavFromGraph();

    TRunState& run_;
    TSourceList& sources_;
    TExtractionGraph& graph_;
    TEncodeJob& job_;
    IProgressView& view_;
    // The current source's WAV file, locked from its creation until it goes.
    TOwnWavFile wav_;
};
