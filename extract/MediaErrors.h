#pragma once
// What a GStreamer error met while opening, demuxing or decoding a source
// means to the user. The probe and the extraction graph word their errors
// here, so a file fails the same way in the list and in a batch.

#include <QString>
#include <gst/gst.h>
#include <initializer_list>
#include <optional>

#include "core/Failure.h"

// With something plugged after the type was found the container was read,
// and only its audio could not be decoded.
TFailureReason NoAudioOr(bool streamsFound);

// The origin is the source, or lies within one of the bins that read or decode it.
bool IsFromReading(GstObject* origin, std::initializer_list<GstElement*> readers);

// Whether the process ran short while a probe or a graph was at work: a
// plugin that could not be loaded since the watch began (the shortage may be
// over by the time the element is found missing), or a shortage right now.
class TShortageWatch {
public:
    TShortageWatch();
    std::optional<TFailure> Shortage() const;

private:
    quint64 pluginShortagesBefore_;
};

// The reason for an error of a reading element (see IsFromReading); `debug` is
// GStreamer's account, whose system reason becomes the Detail. A shortage of
// descriptors, threads or memory behind it is OutOfResources or OutOfMemory,
// never an unsupported format.
TFailure ClassifyMediaError(const GError* error, const gchar* debug, bool streamsFound, const TShortageWatch& watch);

// The system's reason in an error's details, which GStreamer writes as "system error: <reason>".
QString SystemReasonIn(const gchar* debug);

// The process is short of descriptors or threads right now: a streaming
// thread that cannot start is short of them, not missing. Nothing when
// neither is short.
std::optional<TFailure> ResourceShortage();

// The detail for an element that cannot be made: the shortage of descriptors behind it, if any.
QString DescriptorShortage();
