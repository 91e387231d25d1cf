#include "extract/MediaProbe.h"

#include <QFile>
#include <atomic>
#include <cstring>
#include <gst/pbutils/pbutils.h>
#include <gst/tag/tag.h>
#include <memory>
#include <new>
#include <system_error>
#include <mutex>
#include <vector>

#include "core/SourceEntry.h"
#include "extract/ContainerHeader.h"
#include "extract/GstSupport.h"
#include "extract/MediaErrors.h"
#include "extract/SourceChapters.h"
#include "extract/StatedStreams.h"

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
    bool streamsFound = false;   // the parser has shown a stream
    // Buffers read from the file or handed to a sink: what tells a slow probe from a stuck one.
    std::atomic<quint64> progress{0};
};

GstPadProbeReturn CountProgress(GstPad*, GstPadProbeInfo*, gpointer data)
{
    ++static_cast<TProbeState*>(data)->progress;
    return GST_PAD_PROBE_OK;
}

void WatchProgress(GstElement* element, const char* padName, TProbeState& state)
{
    TGstPtr<GstPad> pad(gst_element_get_static_pad(element, padName));
    if (pad)
        gst_pad_add_probe(pad.get(),
                          GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                          GST_PAD_PROBE_TYPE_PUSH | GST_PAD_PROBE_TYPE_PULL),
                          CountProgress, &state, nullptr);
}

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
    WatchProgress(sink, "sink", state);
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
    {
        std::lock_guard lock(state.mutex);
        state.streamsFound = true;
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
        if (gchar* id = gst_pad_get_stream_id(pad.get())) {
            stream.Id = QString::fromUtf8(id);
            g_free(id);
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

std::chrono::milliseconds Since(gint64 then) { return std::chrono::milliseconds((g_get_monotonic_time() - then) / 1000); }

TFailure Stuck(const QString& path, std::chrono::milliseconds quiet)
{
    TFailure failure(TFailureReason::ProbeStalled, path);
    failure.Seconds = int((quiet.count() + 999) / 1000);
    return failure;
}

// The error on the bus, worded; `state` says whether a stream was found.
TFailure ErrorFailure(GstMessage* message, TProbeState& state, const TShortageWatch& shortage)
{
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    bool streamsFound = false;
    {
        std::lock_guard lock(state.mutex);
        streamsFound = state.streamsFound;
    }
    // Every element of the probe reads or decodes the file.
    TFailure failure = ClassifyMediaError(error, debug, streamsFound, shortage);
    if (failure.Detail.isEmpty()) failure.Detail = QString::fromUtf8(error->message);
    g_error_free(error);
    g_free(debug);
    return failure;
}

// A media thread: prerolls the file, watching that it gets on.
TProbeResult Probe(const QString& path, const TProbeLimits& limits)
{
    TProbeResult result;
    const TShortageWatch shortage;
    const QByteArray location = QFile::encodeName(path);
    TGstPtr<GstElement> pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("probe"))));
    GstElement* source = gst_element_factory_make("filesrc", "Source");
    GstElement* demuxer = gst_element_factory_make("parsebin", "Demuxer");
    GstElement* queues = gst_element_factory_make("multiqueue", "Queues");
    if (!source || !demuxer || !queues) {
        for (GstElement* e : {source, demuxer, queues})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        result.Failure = shortage.Shortage().value_or(TFailure(TFailureReason::ElementMissing, {}, DescriptorShortage()));
        return result;
    }
    g_object_set(source, "location", location.constData(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), source, demuxer, queues, nullptr);
    if (!gst_element_link(source, demuxer)) {
        result.Failure = TFailure(TFailureReason::Unknown);
        return result;
    }
    // What the callbacks use stays as long as the pipeline may run.
    const auto held = std::make_shared<TProbeState>();
    TProbeState& state = *held;
    state.pipeline = pipeline.get();
    state.queues = queues;
    const gulong padId = g_signal_connect(demuxer, "pad-added", G_CALLBACK(OnPadAdded), &state);
    WatchProgress(source, "src", state);

    TGstPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    const bool started = gst_element_set_state(pipeline.get(), GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
    const gint64 start = g_get_monotonic_time();
    gint64 lastProgress = start;
    quint64 progressSeen = 0;
    TChapterCollector chapters;
    constexpr std::chrono::milliseconds kLook{100};
    for (;;) {
        if (!started) {
            // It says why on the bus, if at all; else a thread or a plugin could not be had.
            TGstMessagePtr message(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));
            result.Failure = message ? ErrorFailure(message.get(), state, shortage)
                                     : shortage.Shortage().value_or(TFailure(TFailureReason::UnsupportedFormat));
            break;
        }
        TGstMessagePtr message(gst_bus_timed_pop(bus.get(), GstClockTime(kLook.count()) * GST_MSECOND));
        if (message) {
            lastProgress = g_get_monotonic_time();
            chapters.Take(message.get());
            if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
                result.Failure = ErrorFailure(message.get(), state, shortage);
                break;
            }
            if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ASYNC_DONE &&
                GST_MESSAGE_SRC(message.get()) == GST_OBJECT(pipeline.get())) {
                gint64 ns = 0;
                result.Duration =
                    gst_element_query_duration(pipeline.get(), GST_FORMAT_TIME, &ns) && ns > 0 ? ToHundredNs(ns) : 0;
                result.AudioStreams = DescribeStreams(state);
                result.Chapters = chapters.Chapters(path, result.Duration);
                break;
            }
        }
        if (const quint64 now = state.progress; now != progressSeen) {
            progressSeen = now;
            lastProgress = g_get_monotonic_time();
        }
        // A streaming thread that could not be started leaves the pipeline
        // waiting for it: that is a shortage, not a stuck file.
        if (Since(lastProgress) >= limits.NoProgress) {
            result.Failure = shortage.Shortage().value_or(Stuck(path, limits.NoProgress));
            break;
        }
        if (Since(start) >= limits.Total) {
            result.Failure = shortage.Shortage().value_or(Stuck(path, limits.Total));
            break;
        }
    }
    g_signal_handler_disconnect(demuxer, padId);
    // Bounded, on another media thread: the verdict does not wait for a
    // pipeline that never comes down.
    ShutDownPipeline(pipeline.get(), held);
    return result;
}

// One attempt, on a thread of its own, bounded in time from its start.
TProbeResult ProbeOnce(const QString& path, const TProbeLimits& limits)
{
    auto findings = std::make_shared<TProbeResult>();
    const TShortageWatch shortage;
    // A pipeline that never comes down (a streaming thread that could not
    // start leaves GStreamer waiting for it for ever, in its shutdown or in
    // freeing a message) must not hang the caller.
    const TBoundedRun run = RunBounded(
        [findings, path, limits] {
            try {
                *findings = Probe(path, limits);
            } catch (const std::bad_alloc&) {
                findings->Failure = TFailure(TFailureReason::OutOfMemory, path);
            } catch (const std::system_error& error) {
                findings->Failure = TFailure(TFailureReason::OutOfResources, path, QString::fromLocal8Bit(error.what()));
            }
        },
        limits.Total + 2 * kShutDownTimeLimit);
    switch (run) {
    case TBoundedRun::Done: return std::move(*findings);
    case TBoundedRun::NoThread: {
        TProbeResult result;
        result.Failure = TFailure(TFailureReason::OutOfResources, path, QStringLiteral("No thread could be started"));
        return result;
    }
    case TBoundedRun::Overran: break;
    }
    TProbeResult result;
    result.Failure = shortage.Shortage().value_or(Stuck(path, limits.Total + 2 * kShutDownTimeLimit));
    return result;
}

} // namespace

bool CouldNotFindOut(const TFailure& failure)
{
    switch (failure.Reason) {
    case TFailureReason::ProbeStalled:
    case TFailureReason::OutOfResources:
    case TFailureReason::OutOfMemory: return true;
    default: return false;
    }
}

TProbeResult ProbeMedia(const QString& path, const TProbeLimits& limits)
{
    ++probes;
    TProbeResult result;
    try {
        EnsureMediaFramework();
        // Taken first: a file that changes while it is read is looked at again before it is converted.
        const TFileStamp stamp = FileStampOf(path);
        if (std::optional<TFailure> unopenable = SourceUnopenable(path)) {
            result.Failure = std::move(unopenable);
            return result;
        }
        if (HasCrashingStreamHeaders(path)) {
            result.Failure = TFailure(TFailureReason::UnsupportedFormat, path);
            return result;
        }
        // Several times cheaper than a preroll; the extraction still finds out
        // whether the stream decodes, and says so.
        std::optional<TStatedStreams> stated = limits.ReadHeaders ? ReadStatedStreams(path) : std::nullopt;
        if (stated) {
            result.Duration = stated->Duration;
            result.AudioStreams = std::move(stated->AudioStreams);
            // A cue sheet beside it or an MP4's own chapter list.
            result.Chapters = TChapterCollector().Chapters(path, result.Duration);
        } else {
            for (int attempt = 0; attempt < std::max(limits.Attempts, 1); ++attempt) {
                result = ProbeOnce(path, limits);
                if (!result.Failure || !CouldNotFindOut(*result.Failure)) break;
            }
        }
        result.Stamp = stamp;
    } catch (const std::bad_alloc&) {
        result = {};
        result.Failure = TFailure(TFailureReason::OutOfMemory, path);
    } catch (const std::system_error& error) {
        result = {};
        result.Failure = TFailure(TFailureReason::OutOfResources, path, QString::fromLocal8Bit(error.what()));
    }
    if (result.Failure && result.Failure->Path.isEmpty()) result.Failure->Path = path;
    return result;
}

void TakeProbe(TSourceEntry& entry, const TProbeResult& result)
{
    if (result.Failure) return;
    entry.Duration = result.Duration;
    entry.AudioStreams = result.AudioStreams;
    entry.ProbedStamp = result.Stamp;
    entry.Chapters = result.Chapters;
    if (entry.AudioChoice > entry.AudioStreams.size()) entry.AudioChoice = 0;
}

int ProbeCount() { return probes; }

QString LanguageKey(const QString& code)
{
    const QByteArray text = code.trimmed().toUtf8();
    if (text.isEmpty()) return {};
    if (const gchar* key = gst_tag_get_language_code_iso_639_1(text.constData())) return QString::fromLatin1(key);
    return code.trimmed().toLower();
}
