#pragma once
// Whether an extraction delivered the whole sound track: a damaged source can
// decode to a fraction of what its container promises, without any error.

#include <QtGlobal>
#include <optional>

#include "core/Failure.h"
#include "core/SourceEntry.h"
#include "extract/ContainerHeader.h"

// All in 100-ns units.
struct TDecodedLengths {
    qint64 Decoded = -1;   // the audio the extraction wrote; -1 when it did not end
    qint64 Track = 0;      // the sound track's own length as its container declares it; 0 when it does not
    qint64 Source = 0;     // the whole source's probed length; 0 when unknown
    TContainerEnd Structure;   // what the file's own structure says about its end
    bool SourceChanged = false;   // its size or time changed while it was read
};

// Why the decoded sound is not the whole source (cut short, joined files, a
// source that changed under us); none when it is complete or nothing is known.
std::optional<TFailure> IncompleteDecoding(const TDecodedLengths& lengths);

// An MP3 that stands at mp3Path is not the whole of the source as it is now:
// a kept MP3 of a source that decoded short (marked so when it was written),
// or one whose encoder's header gives a length clearly short of the source's
// (the source has grown since). An MP3 of another encoder, or without that
// header, counts as whole.
bool IsIncompleteMp3(const QString& mp3Path, const TSourceEntry& source);
// The same for an MP3 that should hold expectedLength (100-ns units; 0: unknown),
// a chapter's.
bool IsIncompleteMp3(const QString& mp3Path, qint64 expectedLength);
