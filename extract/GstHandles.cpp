#include "extract/GstHandles.h"

GstElement* MakeElement(const char* factory, const char* name, QString* error)
{
    GstElement* element = gst_element_factory_make(factory, name);
    if (!element && error)
        *error = QStringLiteral("GStreamer element \"%1\" is missing (a plugin package is not installed)")
                     .arg(QString::fromUtf8(factory));
    return element;
}
