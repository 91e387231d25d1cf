#include "extract/GstSupport.h"

#include <QFile>
#include <cstring>
#include <sys/stat.h>

#include "extract/WavWriter.h"

void EnsureMediaFramework()
{
    static const bool ready = [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            qWarning("GStreamer cannot start: %s", error ? error->message : "unknown reason");
            g_clear_error(&error);
            return false;
        }
        RegisterWavWriterElement();
        // mpg123 decodes MPEG audio in about half the time of the libav decoder,
        // with the same samples; at equal rank the libav one would win by name.
        if (GstElementFactory* mpg123 = gst_element_factory_find("mpg123audiodec")) {
            gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(mpg123), GST_RANK_MARGINAL + 1);
            gst_object_unref(mpg123);
        }
        return true;
    }();
    (void)ready;
}

GstElement* MakeElement(const char* factory, const char* name, QString* error)
{
    GstElement* element = gst_element_factory_make(factory, name);
    if (!element && error)
        *error = QStringLiteral("GStreamer element \"%1\" is missing (a plugin package is not installed)")
                     .arg(QString::fromUtf8(factory));
    return element;
}

void ShutDownPipeline(GstElement* pipeline)
{
    if (!pipeline) return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (GstBus* bus = gst_element_get_bus(pipeline)) {
        gst_bus_set_flushing(bus, TRUE);
        gst_object_unref(bus);
    }
}

bool ElementKlassHas(GstElement* element, const char* word)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory) return false;
    const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    return klass && std::strstr(klass, word);
}

bool IsRegularFile(const QString& path)
{
    struct stat st{};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}
