#pragma once
// What a container's own header says about its sound, read without GStreamer.
// Some demuxers replace the header's length by what they could index: a damaged
// AVI whose chunks stop making sense after a second then "lasts" one second.

#include <QString>
#include <QtGlobal>

// The length of the first audio stream as the header declares it, in 100-ns
// units; 0 when the file is not one we read or declares nothing believable.
qint64 DeclaredAudioDuration(const QString& path);
