#pragma once
// What a container's own header says about its streams, read without GStreamer.
// GStreamer reports one length for the whole source, and avidemux replaces even
// that by what it could index: a damaged AVI whose chunks stop making sense
// after a second then "lasts" one second. AVI and RealMedia headers also
// declare the sound track's own length, which may end before the film's.

#include <QString>
#include <QtGlobal>

enum class TContainerKind { Other, Avi, Asf, RealMedia, MpegProgram };

// What the stream headers at the start of a file declare, read in one go
// before its streams are decoded.
struct TContainerHeader {
    TContainerKind Kind = TContainerKind::Other;
    // RealMedia stream properties whose name or type does not fit the chunk: a
    // GStreamer demuxer reads past its data and crashes the whole program.
    bool CrashingStreamHeaders = false;
    // An AVI whose audio format declares no channels or a sample rate of 0: no
    // decoder can make sound of it.
    bool ImpossibleAudioFormat = false;
    // The first audio stream's length as an AVI or RealMedia header declares
    // it, and the byte rate it declares; 0 for other files.
    double AudioSeconds = 0;
    double AudioBytesPerSecond = 0;
    qint64 FileSize = -1;   // when the header was read; -1 for anything but a regular file
};
TContainerHeader ReadContainerHeader(const QString& path);

// The declared length of the first audio stream in 100-ns units; 0 for other
// files and for a length the file (at the size it had) is too small to hold.
qint64 DeclaredAudioDuration(const TContainerHeader& header);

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
    // The sound track's declared length where the file, at its size now, can
    // hold it (DeclaredAudioDuration): what a decoding is checked against.
    qint64 DeclaredTrack = 0;
};
// AVI (also OpenDML), ASF (WMV/WMA), RealMedia and MPEG program streams; other
// files, and files whose structure says nothing certain, come back whole. A
// file of any kind after the end of the first reads as joined. The header is
// one read before (ReadContainerHeader); the file is read for its end only.
TContainerEnd ReadContainerEnd(const QString& path, const TContainerHeader& header);
// The same, header and end in one read.
TContainerEnd ReadContainerEnd(const QString& path);

// CrashingStreamHeaders without reading more than 4 bytes of any file but RealMedia.
bool HasCrashingStreamHeaders(const QString& path);
