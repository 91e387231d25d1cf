#pragma once
// What a file's own header states about its length and audio streams, read
// without building a pipeline: a few reads instead of a preroll. Only for
// files whose header says it all and leaves nothing to guess (WAV, FLAC, MP3
// with a Xing, Info or VBRI header, whole AVI and ASF with one audio stream,
// Ogg with one Vorbis or Opus stream);
// anything else, and anything doubtful, is left to the decoding probe.

#include <QList>
#include <QString>
#include <optional>

#include "core/SourceEntry.h"

struct TStatedStreams {
    qint64 Duration = 0;                // 100-ns units
    QList<TAudioStream> AudioStreams;   // each with a decoder on this machine
};

// None when the header does not settle it; the caller then probes by decoding.
// A stream no decoder of this machine takes also gives none, so that the
// decoding probe finds out and says why.
std::optional<TStatedStreams> ReadStatedStreams(const QString& path);
