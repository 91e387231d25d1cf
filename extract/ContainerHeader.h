#pragma once
// What a container's own header says about its streams, read without GStreamer.
// GStreamer reports one length for the whole source, and avidemux replaces even
// that by what it could index: a damaged AVI whose chunks stop making sense
// after a second then "lasts" one second. AVI and RealMedia headers also
// declare the sound track's own length, which may end before the film's.

#include <QString>
#include <QtGlobal>

// The length of the first audio stream as an AVI or RealMedia header declares
// it, in 100-ns units; 0 for other files and for nothing believable.
qint64 DeclaredAudioDuration(const QString& path);

// What a container's own structure says about whether the file is whole.
struct TContainerEnd {
    // The file ends inside a chunk, object or pack that its structure declares:
    // a download or a copy that stopped.
    bool CutShort = false;
    // A second file of the same kind follows the end of the first (files joined
    // with cat): demuxers play only the first.
    bool Joined = false;
    // The sound track's length as the header declares it (100-ns units; 0 when
    // none). For a file cut short it is what the whole file would have held.
    qint64 DeclaredAudio = 0;
    // Bytes after the container's end that belong to no item of it nor start
    // another media file (a download tool's leftovers): the demuxer ignores them.
    qint64 TrailingBytes = 0;
};
// AVI (also OpenDML), ASF (WMV/WMA), RealMedia and MPEG program streams; other
// files, and files whose structure says nothing certain, come back whole. A
// file of any kind after the end of the first reads as joined.
TContainerEnd ReadContainerEnd(const QString& path);

// An AVI whose audio format declares no channels or a sample rate of 0: no
// decoder can make sound of it.
bool HasImpossibleAudioFormat(const QString& path);

// Stream headers that make a GStreamer demuxer read past its data and crash the
// whole program (RealMedia stream properties whose name or type does not fit
// the chunk): such a file must not reach GStreamer at all.
bool HasCrashingStreamHeaders(const QString& path);
