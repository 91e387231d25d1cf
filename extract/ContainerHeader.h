#pragma once
// What a container's own header says about its streams, read without GStreamer.
// Some demuxers replace the header's length by what they could index: a damaged
// AVI whose chunks stop making sense after a second then "lasts" one second.

#include <QString>
#include <QtGlobal>

// The length of the first audio stream as an AVI header declares it, in 100-ns
// units; 0 for other files and for nothing believable.
qint64 DeclaredAudioDuration(const QString& path);

// Stream headers that make a GStreamer demuxer read past its data and crash the
// whole program (RealMedia stream properties whose name or type does not fit
// the chunk): such a file must not reach GStreamer at all.
bool HasCrashingStreamHeaders(const QString& path);
