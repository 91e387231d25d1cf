#pragma once
// Whether this machine can play a file, and how long it lasts.

#include <chrono>

struct TSourceEntry;

// Reads SourcePath and, when the file can be played, fills Duration (100-ns
// units; 0 when the length cannot be known) and returns true. Shows nothing.
// Prerolls the file without decoding its video. A file that has not prerolled
// within the time limit, or whose pipeline does not shut down within it, counts
// as unplayable, so a broken file cannot hang the window.
bool ProbeMediaDuration(TSourceEntry& entry);
bool ProbeMediaDuration(TSourceEntry& entry, std::chrono::milliseconds timeLimit);

// Only a guard against a probe that hangs: an intact file prerolls in well under
// a second, and a busy machine (load 14 on 2 cores) stretches that many times
// over, which must not turn an intact file "unsupported". The list probes on its
// own threads, so the window stays responsive while one waits this long.
constexpr std::chrono::milliseconds kProbeTimeLimit{60000};
