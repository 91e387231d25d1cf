#pragma once
// The conversion driver's run state, shared with the encode job and its output parser.

#include <QtGlobal>

#include "ui/RealProgressBar.h"

struct TRunState {
    int CurrentIndex = -1;        // index into the source list; -1 before a batch and after "&Stop"
    bool EncodePhase = true;      // flipped at each step between phases
    bool BatchStopped = false;    // the encode completion advances the driver only while false
    qint64 TotalDuration = 0;     // 100-ns units, summed at "&Go"
    qint64 DoneDuration = 0;      // sources before the current one
    qint64 CurrentDuration = 0;   // the current source as its extraction reports it
    double BatchStartTime = 0;    // days (ui/Clock.h)
    double SourceStartTime = 0;
    double LastTickTime = 0;      // last progress update
    qint64 LastPosition = 0;
    qint64 DecodedDuration = -1; // what the current source's extraction wrote; -1 until it has ended
    TRealProgressBar TotalProcess{0, 1000};  // batch progress, per-mille
};
