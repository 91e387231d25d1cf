/*
 * Creates GStreamer elements by factory name. When an element is missing, it fills in an error
 * text and the name of a package to install, found by matching the factory name's prefix against a
 * fixed table.
 */
#include "extract/GstHandles.h"

GstElement* MakeElement(const char* factory, const char* name, QString* error, QString* package)
{
    GstElement* element = gst_element_factory_make(factory, name);
    if (!element && error)
        *error = QStringLiteral("GStreamer element \"%1\" is missing (a plugin package is not installed)")
                     .arg(QString::fromUtf8(factory));
    // The package is looked up only when creation failed and the caller passed somewhere to put
    // it.
    if (!element && package) *package = PackageProviding(QString::fromUtf8(factory));
    return element;
}

QString PackageProviding(const QString& factory)
{
    static const struct {
        const char* prefix;
        const char* package;
    } packages[] = {
        {"quillmere", "Quillmere"},
        {"avdec_", "gstreamer1.0-libav"},
        {"avdemux_", "gstreamer1.0-libav"},
        {"filesrc", "libgstreamer1.0-0"},
        {"fdsink", "libgstreamer1.0-0"},
        {"capsfilter", "libgstreamer1.0-0"},
        {"queue", "libgstreamer1.0-0"},
        {"parsebin", "gstreamer1.0-plugins-base"},
        {"decodebin", "gstreamer1.0-plugins-base"},
        {"audioconvert", "gstreamer1.0-plugins-base"},
        {"audioresample", "gstreamer1.0-plugins-base"},
        {"typefind", "gstreamer1.0-plugins-base"},
    };
    // The first entry whose prefix matches wins, and a name that matches none falls through to the
    // default below. Example: "avdec_mp3" matches "avdec_" and gives the libav package.
    for (const auto& entry : packages)
        if (factory.startsWith(QLatin1String(entry.prefix))) return QString::fromLatin1(entry.package);
    // The demuxers and parsers of the common containers (avidemux, asfdemux, wavenc...).
    return QStringLiteral("gstreamer1.0-plugins-good");
}
