#pragma once
// The conversion driver: walks the source list, extracting each source's sound
// track and encoding it, one after the other, on the user-interface thread.

#include <QObject>
#include <QTimer>

#include "app/RunState.h"
#include "app/SourceList.h"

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

    void RealButton4Click();  // "&Go"
    void RealButton5Click();  // "&Stop"
    void ProcessNextSource();
    void EncodeExtractedWave(const QString& wavPath);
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

private:
    void OnEndOfStream(quint64 job);
    void OnStreamError(quint64 job, const QString& text);
    void ShowProgress();
    void ResetDisplay();
    void DeleteOwnWav(int index) const;
    // After the encode: a source that decoded clearly shorter than it was probed is an error.
    void ReportIncompleteDecoding(const TSourceEntry& entry) const;

    TRunState& run_;
    TSourceList& sources_;
    TExtractionGraph& graph_;
    TEncodeJob& job_;
    IProgressView& view_;
};
