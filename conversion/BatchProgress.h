#pragma once
// How far a batch is, in per-mille of the summed durations of its sources.
// Each source weighs its duration: its extraction is the first quarter of
// that weight, its encoding the other three. The remaining time extrapolates
// the time the batch took to get this far.

#include <QString>
#include <QtGlobal>

#include "core/Clock.h"

class TBatchProgress {
public:
    void Start(qint64 totalDuration, TClock::time_point now);
    // The sources before the current one are finished (100-ns units).
    void SetDone(qint64 doneDuration) { done_ = doneDuration; }
    qint64 Done() const { return done_; }

    // What a source in flight adds to the finished ones: its extraction at
    // the position (100-ns units), or its encoding at the percentage (1..100).
    static qint64 ExtractionWeight(qint64 position) { return position / 4; }
    static double EncodingWeight(qint64 sourceDuration, int percentage);
    // The sources in flight: the summed weights of those extracting and of
    // those encoding (anyEncoding: at least one is).
    void InFlight(qint64 extractedParts, double encodedParts, bool anyEncoding, TClock::time_point now);
    void Complete() { perMille_ = 1000; }
    void Reset();

    int PerMille() const { return perMille_; }
    // "h:nn:ss"; empty while nothing is done yet (the display then keeps its text).
    QString Remaining() const;

private:
    void Set(long long perMille, TClock::time_point now);

    qint64 total_ = 0;
    qint64 done_ = 0;
    int perMille_ = 0;
    TClock::time_point started_{};
    TClock::time_point lastUpdate_{};
};

// What the window draws for a per-mille: the bar's width inside a frame of
// the given width (its border takes two pixels), and its "N%" caption.
int ProgressFillWidth(int frameWidth, int perMille);
QString ProgressCaption(int perMille);
