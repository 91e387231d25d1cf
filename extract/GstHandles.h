#pragma once
// Owning handles for GStreamer objects, and element creation that names what is missing.

#include <QString>
#include <gst/gst.h>
#include <memory>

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
