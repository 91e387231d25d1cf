#pragma once
// GStreamer start-up and the small helpers the probe and the extraction graph share.

#include <QString>
#include <gst/gst.h>
#include <memory>

// Initialises GStreamer once, registers our WAV writer and prefers the faster
// MPEG audio decoder. Cheap to call again; every media entry point calls it.
void EnsureMediaFramework();

// Creates an element; on failure nullptr and an error text naming the missing element.
GstElement* MakeElement(const char* factory, const char* name, QString* error);

struct TGstObjectUnref {
    void operator()(gpointer object) const
    {
        if (object) gst_object_unref(object);
    }
};
template <class T>
using TGstPtr = std::unique_ptr<T, TGstObjectUnref>;

struct TGstMessageUnref {
    void operator()(GstMessage* message) const
    {
        if (message) gst_message_unref(message);
    }
};
using TGstMessagePtr = std::unique_ptr<GstMessage, TGstMessageUnref>;

// Sets the pipeline to NULL and drops whatever its bus still holds: a queued
// message keeps a reference to its element, and so to the pipeline itself.
void ShutDownPipeline(GstElement* pipeline);

// Nanoseconds to the program's 100-ns units.
constexpr qint64 ToHundredNs(gint64 ns) { return ns / 100; }

// The factory's class string contains the word (e.g. "Demuxer", "Decoder").
bool ElementKlassHas(GstElement* element, const char* word);

// A plain local file that GStreamer may open: regular (after following links).
// A FIFO or device would block the opening thread with no way to time out.
bool IsRegularFile(const QString& path);
