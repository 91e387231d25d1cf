#include "extract/MediaProbe.h"

#include <QFile>
#include <atomic>
#include <cstring>
#include <memory>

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

// Media worker thread: prerolls the file; the duration in 100-ns units (0 when
// unknown), or -1 when it does not play.
qint64 Probe(const QByteArray& location, std::chrono::milliseconds timeLimit)
{
    TGstPtr<GstElement> pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("probe"))));
    GstElement* source = gst_element_factory_make("filesrc", "Source");
    GstElement* decoder = gst_element_factory_make("decodebin", "Decoder");
    if (!source || !decoder) {
        for (GstElement* e : {source, decoder})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        return -1;
    }
    g_object_set(source, "location", location.constData(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), source, decoder, nullptr);
    if (!gst_element_link(source, decoder)) return -1;
    const gulong selectId = g_signal_connect(decoder, "autoplug-select", G_CALLBACK(OnAutoplugSelect), nullptr);
    const gulong padId = g_signal_connect(decoder, "pad-added", G_CALLBACK(OnPadAdded), pipeline.get());

    qint64 duration = -1;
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
                gint64 ns = 0;
                duration = gst_element_query_duration(pipeline.get(), GST_FORMAT_TIME, &ns) && ns > 0 ? ToHundredNs(ns) : 0;
                break;
            }
        }
    }
    g_signal_handler_disconnect(decoder, selectId);
    g_signal_handler_disconnect(decoder, padId);
    ShutDownPipelineHere(pipeline.get());
    return duration;
}

} // namespace

bool ProbeMediaDuration(TSourceEntry& entry) { return ProbeMediaDuration(entry, kProbeTimeLimit); }

bool ProbeMediaDuration(TSourceEntry& entry, std::chrono::milliseconds timeLimit)
{
    EnsureMediaFramework();
    if (!IsRegularFile(entry.SourcePath) || HasCrashingStreamHeaders(entry.SourcePath)) return false;
    // On the media framework's thread, so that a pipeline that never comes down
    // (a streaming thread that could not start leaves GStreamer waiting for it
    // for ever, in its shutdown or in freeing a message) cannot hang the window.
    auto duration = std::make_shared<std::atomic<qint64>>(-1);
    const QByteArray location = QFile::encodeName(entry.SourcePath);
    if (RunBounded([duration, location, timeLimit] { *duration = Probe(location, timeLimit); },
                   timeLimit + kShutDownTimeLimit) != TBoundedRun::Done ||
        *duration < 0)
        return false;
    entry.Duration = *duration;
    return true;
}
