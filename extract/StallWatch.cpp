#include "extract/StallWatch.h"

#include <algorithm>
#include <gst/gst.h>

#include "extract/GstSupport.h"

TStallVerdict JudgeStall(std::chrono::milliseconds quiet, qint64 position, qint64 expected, bool endSent,
                         const TStallLimits& limits)
{
    // Container durations are estimates, up to 2.3% long on the fixtures; a
    // stall this close to the end can cost no more than a second of sound.
    const qint64 tolerance = std::min<qint64>(expected / 20, 10000000);
    if (!endSent && expected > 0 && position >= expected - tolerance && quiet >= limits.EndStall)
        return TStallVerdict::EndOfSound;
    if (quiet >= limits.NoAudio) return TStallVerdict::Stalled;
    return TStallVerdict::Flowing;
}

void EndStreamInto(GstElement* feed)
{
    TGstPtr<GstPad> feedSink(gst_element_get_static_pad(feed, "sink"));
    TGstPtr<GstPad> upstream(gst_pad_get_peer(feedSink.get()));
    if (!upstream) {
        gst_pad_send_event(feedSink.get(), gst_event_new_eos());
        return;
    }
    gst_pad_add_probe(
        upstream.get(), GST_PAD_PROBE_TYPE_IDLE,
        [](GstPad* idle, GstPadProbeInfo*, gpointer) {
            if (TGstPtr<GstPad> peer{gst_pad_get_peer(idle)}) gst_pad_send_event(peer.get(), gst_event_new_eos());
            return GST_PAD_PROBE_REMOVE;
        },
        nullptr, nullptr);
}
