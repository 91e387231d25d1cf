#pragma once
// What the extraction graph's watch makes of audio that stops coming: the
// end of a sound track whose demuxer never says so, or a stall.

#include <QtGlobal>
#include <chrono>

typedef struct _GstElement GstElement;

struct TStallLimits {
    std::chrono::milliseconds EndStall{5000};   // quiet this long near the expected end: the sound is all there
    std::chrono::milliseconds NoAudio{60000};   // quiet this long anywhere: the extraction has stalled
};

enum class TStallVerdict {
    Flowing,      // nothing to do
    EndOfSound,   // end the stream as the demuxer would have
    Stalled,      // the extraction fails
};

// quiet: how long no audio has come; position and expected in 100-ns units;
// endSent: the stream has been ended already.
TStallVerdict JudgeStall(std::chrono::milliseconds quiet, qint64 position, qint64 expected, bool endSent,
                         const TStallLimits& limits);

// Ends the stream that feeds the element, as its demuxer would have: the
// event goes in while the upstream pad is idle, between two of its pushes,
// and without waiting for one that is under way.
void EndStreamInto(GstElement* feed);
