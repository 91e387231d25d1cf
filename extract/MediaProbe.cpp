#include "extract/MediaProbe.h"

#include <QFile>
#include <atomic>
#include <cstring>
#include <gst/pbutils/pbutils.h>
#include <gst/tag/tag.h>
#include <memory>
#include <mutex>
#include <vector>

#include "core/SourceEntry.h"
#include "extract/ContainerHeader.h"
#include "extract/GstSupport.h"

namespace {

std::atomic<int> probes{0};

// What the streaming threads hand over while the file prerolls.
struct TProbeState {
    std::mutex mutex;
    GstElement* pipeline = nullptr;   // borrowed: the probe holds it
    GstElement* queues = nullptr;     // the multiqueue, held by the pipeline
    // The demuxed audio streams in the order the parser shows them, which is
    // the order the extraction graph counts them in.
    std::vector<TGstPtr<GstPad>> audioPads;
};

struct TFindings {
    qint64 duration = -1;   // -1: does not play
    QList<TAudioStream> streams;
};

GstElement* AddSink(GstElement* pipeline)
{
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (!sink) return nullptr;
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add(GST_BIN(pipeline), sink);
    return sink;
}

// Streaming thread: every stream ends in its own fakesink so the pipeline
// prerolls; audio is decoded on the way, to know that this machine can. The
// demuxer's one thread feeds them all, so each gets a queue of the multiqueue:
// a sink that has prerolled waits there, not the demuxer.
void OnPadAdded(GstElement*, GstPad* pad, gpointer data)
{
    auto& state = *static_cast<TProbeState*>(data);
    const bool audio = PadCarriesAudio(pad);
    GstElement* sink = AddSink(state.pipeline);
    if (!sink) return;
    GstElement* head = sink;
    if (audio) {
        GstElement* decoder = gst_element_factory_make("decodebin", nullptr);
        if (decoder) {
            GstCaps* raw = gst_caps_new_empty_simple("audio/x-raw");
            g_object_set(decoder, "caps", raw, nullptr);
            gst_caps_unref(raw);
            gst_bin_add(GST_BIN(state.pipeline), decoder);
            g_signal_connect(decoder, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* decoded, gpointer target) {
                                 TGstPtr<GstPad> sinkPad(gst_element_get_static_pad(GST_ELEMENT(target), "sink"));
                                 if (!gst_pad_is_linked(sinkPad.get())) gst_pad_link(decoded, sinkPad.get());
                             }),
                             sink);
            gst_element_sync_state_with_parent(decoder);
            head = decoder;
        }
        std::lock_guard lock(state.mutex);
        state.audioPads.emplace_back(GST_PAD(gst_object_ref(pad)));
    }
    gst_element_sync_state_with_parent(sink);
    TGstPtr<GstPad> headPad(gst_element_get_static_pad(head, "sink"));
    GstPad* queueIn = gst_element_request_pad_simple(state.queues, "sink_%u");
    if (!queueIn) return;
    TGstPtr<GstPad> queueOut;
    GstIterator* links = gst_pad_iterate_internal_links(queueIn);
    GValue item = G_VALUE_INIT;
    if (gst_iterator_next(links, &item) == GST_ITERATOR_OK) queueOut.reset(GST_PAD(g_value_dup_object(&item)));
    g_value_unset(&item);
    gst_iterator_free(links);
    // The multiqueue holds its request pad; it goes with the pipeline.
    gst_object_unref(queueIn);
    if (!queueOut) return;
    gst_pad_link(queueOut.get(), headPad.get());
    gst_pad_link(pad, queueIn);
}

QString CodecName(const GstStructure* s)
{
    const QByteArray name = gst_structure_get_name(s);
    int version = 0, layer = 0;
    if (name == "audio/mpeg") {
        gst_structure_get_int(s, "mpegversion", &version);
        if (version == 1) {
            gst_structure_get_int(s, "layer", &layer);
            return layer == 3 ? QStringLiteral("MP3") : layer == 2 ? QStringLiteral("MP2") : QStringLiteral("MPEG audio");
        }
        return QStringLiteral("AAC");
    }
    static const struct {
        const char* caps;
        const char* codec;
    } names[] = {
        {"audio/x-ac3", "AC-3"},    {"audio/ac3", "AC-3"},          {"audio/x-eac3", "E-AC-3"},
        {"audio/x-dts", "DTS"},     {"audio/x-opus", "Opus"},       {"audio/x-vorbis", "Vorbis"},
        {"audio/x-flac", "FLAC"},   {"audio/x-wma", "WMA"},         {"audio/x-raw", "PCM"},
        {"audio/x-alaw", "A-law"},  {"audio/x-mulaw", "μ-law"},     {"audio/x-adpcm", "ADPCM"},
        {"audio/x-pn-realaudio", "RealAudio"}, {"audio/x-speex", "Speex"}, {"audio/x-true-hd", "TrueHD"},
        {"audio/x-alac", "ALAC"},   {"audio/x-wavpack", "WavPack"}, {"audio/AMR", "AMR"},
    };
    for (const auto& entry : names)
        if (name == entry.caps) return QString::fromUtf8(entry.codec);
    return QString::fromLatin1(name.startsWith("audio/x-") ? name.mid(8) : name.mid(6));
}

QString TagText(const GstTagList* tags, const char* tag)
{
    gchar* value = nullptr;
    if (!tags || !gst_tag_list_get_string(tags, tag, &value)) return {};
    const QString text = QString::fromUtf8(value).trimmed();
    g_free(value);
    return text;
}

// Probe thread, after preroll: what each audio stream's pad carries.
QList<TAudioStream> DescribeStreams(TProbeState& state)
{
    QList<TAudioStream> streams;
    std::lock_guard lock(state.mutex);
    for (const TGstPtr<GstPad>& pad : state.audioPads) {
        TAudioStream stream;
        stream.Number = int(streams.size()) + 1;
        if (GstCaps* caps = PadCaps(pad.get())) {
            if (!gst_caps_is_empty(caps)) {
                const GstStructure* s = gst_caps_get_structure(caps, 0);
                stream.Codec = CodecName(s);
                gst_structure_get_int(s, "channels", &stream.Channels);
            }
            gst_caps_unref(caps);
        }
        if (TGstPtr<GstStream> info{gst_pad_get_stream(pad.get())}) {
            stream.Default = gst_stream_get_stream_flags(info.get()) & GST_STREAM_FLAG_SELECT;
            if (GstTagList* tags = gst_stream_get_tags(info.get())) {
                stream.Language = TagText(tags, GST_TAG_LANGUAGE_CODE);
                stream.Title = TagText(tags, GST_TAG_TITLE);
                gst_tag_list_unref(tags);
            }
        }
        // Tags that came down the stream rather than with it.
        for (guint i = 0; stream.Language.isEmpty() || stream.Title.isEmpty(); ++i) {
            GstEvent* event = gst_pad_get_sticky_event(pad.get(), GST_EVENT_TAG, i);
            if (!event) break;
            GstTagList* tags = nullptr;
            gst_event_parse_tag(event, &tags);
            if (stream.Language.isEmpty()) stream.Language = TagText(tags, GST_TAG_LANGUAGE_CODE);
            if (stream.Title.isEmpty() && gst_tag_list_get_scope(tags) == GST_TAG_SCOPE_STREAM)
                stream.Title = TagText(tags, GST_TAG_TITLE);
            gst_event_unref(event);
        }
        const QByteArray language = stream.Language.toUtf8();
        if (const gchar* code = language.isEmpty() ? nullptr : gst_tag_get_language_code_iso_639_2T(language.constData()))
            stream.Language = QString::fromLatin1(code);
        streams << stream;
    }
    return streams;
}

// Media worker thread: prerolls the file.
TFindings Probe(const QByteArray& location, std::chrono::milliseconds timeLimit)
{
    TFindings findings;
    TGstPtr<GstElement> pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("probe"))));
    GstElement* source = gst_element_factory_make("filesrc", "Source");
    GstElement* demuxer = gst_element_factory_make("parsebin", "Demuxer");
    GstElement* queues = gst_element_factory_make("multiqueue", "Queues");
    if (!source || !demuxer || !queues) {
        for (GstElement* e : {source, demuxer, queues})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        return findings;
    }
    g_object_set(source, "location", location.constData(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), source, demuxer, queues, nullptr);
    if (!gst_element_link(source, demuxer)) return findings;
    TProbeState state;
    state.pipeline = pipeline.get();
    state.queues = queues;
    const gulong padId = g_signal_connect(demuxer, "pad-added", G_CALLBACK(OnPadAdded), &state);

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
                findings.duration =
                    gst_element_query_duration(pipeline.get(), GST_FORMAT_TIME, &ns) && ns > 0 ? ToHundredNs(ns) : 0;
                findings.streams = DescribeStreams(state);
                break;
            }
        }
    }
    g_signal_handler_disconnect(demuxer, padId);
    ShutDownPipelineHere(pipeline.get());
    return findings;
}

} // namespace

bool ProbeMedia(TSourceEntry& entry) { return ProbeMedia(entry, kProbeTimeLimit); }

bool ProbeMedia(TSourceEntry& entry, std::chrono::milliseconds timeLimit)
{
    ++probes;
    EnsureMediaFramework();
    // Taken first: a file that changes while it is read is looked at again before it is converted.
    const TFileStamp stamp = FileStampOf(entry.SourcePath);
    if (!IsRegularFile(entry.SourcePath) || HasCrashingStreamHeaders(entry.SourcePath)) return false;
    // On the media framework's thread, so that a pipeline that never comes down
    // (a streaming thread that could not start leaves GStreamer waiting for it
    // for ever, in its shutdown or in freeing a message) cannot hang the window.
    auto findings = std::make_shared<TFindings>();
    const QByteArray location = QFile::encodeName(entry.SourcePath);
    if (RunBounded([findings, location, timeLimit] { *findings = Probe(location, timeLimit); },
                   timeLimit + kShutDownTimeLimit) != TBoundedRun::Done ||
        findings->duration < 0)
        return false;
    entry.Duration = findings->duration;
    entry.AudioStreams = findings->streams;
    entry.ProbedStamp = stamp;
    if (entry.AudioChoice > entry.AudioStreams.size()) entry.AudioChoice = 0;
    return true;
}

int ProbeCount() { return probes; }

QString LanguageKey(const QString& code)
{
    const QByteArray text = code.trimmed().toUtf8();
    if (text.isEmpty()) return {};
    if (const gchar* key = gst_tag_get_language_code_iso_639_1(text.constData())) return QString::fromLatin1(key);
    return code.trimmed().toLower();
}
