#pragma once
// Owning handles for GStreamer objects, and element creation that names what is missing.

#include <QString>
#include <gst/gst.h>
#include <memory>

// Creates an element; on failure nullptr, an error text naming the missing
// element and, where asked for, what to install to have it.
GstElement* MakeElement(const char* factory, const char* name, QString* error, QString* package = nullptr);
// The Debian package that provides a GStreamer element, or "Quillmere" for our own.
QString PackageProviding(const QString& factory);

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
