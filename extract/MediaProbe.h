#pragma once
// Whether this machine can play a file, how long it lasts and which audio
// streams it has; when it cannot, why.

#include <QList>
#include <QString>
#include <chrono>
#include <optional>

#include "core/Chapters.h"
#include "core/Failure.h"
#include "core/FileQueries.h"
#include "core/SourceEntry.h"

// What the probe found. A failure says why the file is not listed: a fault of
// the file (UnsupportedFormat, NoAudioTrack...), of its place (NotFound,
// NotRegularFile, Unreadable, PathTooLong), or that it could not be found out
// (OutOfResources, OutOfMemory, ProbeStalled): never the one for the other.
struct TProbeResult {
    qint64 Duration = 0;              // 100-ns units; 0 when the length cannot be known
    QList<TAudioStream> AudioStreams; // in the order the parser shows them
    TFileStamp Stamp;                 // the file as it was before it was read
    std::optional<TFailure> Failure;
    TChapterList Chapters = {};       // in order, each with its end

    bool Playable() const { return !Failure; }
};

struct TProbeLimits {
    // A probe that neither reads nor hands on data for this long is stuck
    // (a file whose demuxer waits for what never comes). Progress is counted,
    // not time, so a busy machine slows a probe down without failing it.
    std::chrono::milliseconds NoProgress{3000};
    // Only a guard against a file that keeps being read and never prerolls.
    std::chrono::milliseconds Total{60000};
    // A probe that could not find out is tried again, this many times in all.
    int Attempts = 2;
    // A file whose header states its length and streams is read, not decoded
    // (StatedStreams.h); false: every file is decoded.
    bool ReadHeaders = true;
};

// Reads what the file's header states where that settles it, else reads the
// file and prerolls it, decoding each audio stream's first buffers and no
// video. Shows nothing. Each preroll runs on a thread of its own
// (RunBounded), side by side with any others.
TProbeResult ProbeMedia(const QString& path, const TProbeLimits& limits = {});

// The entry takes what a successful probe found; a chosen audio track that is
// no longer there goes back to the automatic choice.
void TakeProbe(TSourceEntry& entry, const TProbeResult& result);

// The probe could not find out whether the file plays (no thread, descriptor
// or memory; no progress): a passing condition, not a fault of the file.
bool CouldNotFindOut(const TFailure& failure);

// How many files this process has probed, for tests and benchmarks.
int ProbeCount();

// One spelling per language for comparing: "fr", "fre", "fra" and "French"'s
// code all give the same key; an unknown code gives itself in lower case.
QString LanguageKey(const QString& code);
