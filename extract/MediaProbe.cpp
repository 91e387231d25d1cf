#include "extract/MediaProbe.h"

#include <QFile>
#include <cstring>

#include "core/SourceEntry.h"
#include "extract/ContainerHeader.h"
#include "extract/GstSupport.h"

namespace {

// decodebin's GstAutoplugSelectResult, which no public header declares.
enum TAutoplugSelect : gint { kAutoplugTry = 0, kAutoplugExpose = 1 };

// Video stays encoded: its decoder would be plugged only to be thrown away.
gint OnAutoplugSelect(GstElement*, GstPad*, GstCaps*, GstElementFactory* factory, gpointer)
{
    const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    const bool videoDecoder = klass && std::strstr(klass, "Decoder") && std::strstr(klass, "Video");
    return videoDecoder ? kAutoplugExpose : kAutoplugTry;
}

// Streaming thread: every stream ends in its own fakesink so the pipeline prerolls.
void OnPadAdded(GstElement*, GstPad* pad, gpointer pipeline)
{
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (!sink) return;
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add(GST_BIN(pipeline), sink);
    TGstPtr<GstPad> sinkPad(gst_element_get_static_pad(sink, "sink"));
    gst_pad_link(pad, sinkPad.get());
    gst_element_sync_state_with_parent(sink);
}

} // namespace

bool ProbeMediaDuration(TSourceEntry& entry) { return ProbeMediaDuration(entry, kProbeTimeLimit); }

bool ProbeMediaDuration(TSourceEntry& entry, std::chrono::milliseconds timeLimit)
{
    EnsureMediaFramework();
    if (!IsRegularFile(entry.SourcePath) || HasCrashingStreamHeaders(entry.SourcePath)) return false;

    TGstPtr<GstElement> pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("probe"))));
    GstElement* source = gst_element_factory_make("filesrc", "Source");
    GstElement* decoder = gst_element_factory_make("decodebin", "Decoder");
    if (!source || !decoder) {
        for (GstElement* e : {source, decoder})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        return false;
    }
    g_object_set(source, "location", QFile::encodeName(entry.SourcePath).constData(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), source, decoder, nullptr);
    if (!gst_element_link(source, decoder)) return false;
    const gulong selectId = g_signal_connect(decoder, "autoplug-select", G_CALLBACK(OnAutoplugSelect), nullptr);
    const gulong padId = g_signal_connect(decoder, "pad-added", G_CALLBACK(OnPadAdded), pipeline.get());

    bool prerolled = false;
    if (gst_element_set_state(pipeline.get(), GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE) {
        TGstPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
        const GstClockTime limit = GstClockTime(timeLimit.count()) * GST_MSECOND;
        const gint64 deadline = g_get_monotonic_time() + gint64(timeLimit.count()) * 1000;
        for (;;) {
            const gint64 left = std::max<gint64>(deadline - g_get_monotonic_time(), 0);
            TGstMessagePtr message(gst_bus_timed_pop_filtered(
                bus.get(), std::min<GstClockTime>(GstClockTime(left) * GST_USECOND, limit),
                GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR)));
            if (!message) break;   // time is up
            if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) break;
            if (GST_MESSAGE_SRC(message.get()) == GST_OBJECT(pipeline.get())) {
                prerolled = true;
                break;
            }
        }
    }
    if (prerolled) {
        gint64 duration = 0;
        entry.Duration = gst_element_query_duration(pipeline.get(), GST_FORMAT_TIME, &duration) && duration > 0
                             ? ToHundredNs(duration)
                             : 0;
    }
    g_signal_handler_disconnect(decoder, selectId);
    g_signal_handler_disconnect(decoder, padId);
    ShutDownPipeline(pipeline.get());
    return prerolled;
}
