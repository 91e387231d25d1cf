#pragma once
// Whether this machine can play a file, how long it lasts and which audio streams it has.

#include <QString>
#include <chrono>

struct TSourceEntry;
struct TAudioStream;

// Reads SourcePath and, when the file can be played, fills Duration (100-ns
// units; 0 when the length cannot be known), AudioStreams and ProbedStamp, and
// returns true. Shows nothing. Prerolls the file, decoding each audio stream's
// first buffers and no video. A file that has not prerolled within the time
// limit, or whose pipeline does not shut down within it, counts as unplayable,
// so a broken file cannot hang the window.
bool ProbeMedia(TSourceEntry& entry);
bool ProbeMedia(TSourceEntry& entry, std::chrono::milliseconds timeLimit);

// Only a guard against a probe that hangs: an intact file prerolls in well under
// a second, and a busy machine (load 14 on 2 cores) stretches that many times
// over, which must not turn an intact file "unsupported". The list probes on its
// own threads, so the window stays responsive while one waits this long.
constexpr std::chrono::milliseconds kProbeTimeLimit{60000};

// How many files this process has probed, for tests and benchmarks.
int ProbeCount();

// One spelling per language for comparing: "fr", "fre", "fra" and "French"'s
// code all give the same key; an unknown code gives itself in lower case.
QString LanguageKey(const QString& code);
