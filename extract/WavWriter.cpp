#include "extract/WavWriter.h"

#include <gst/gst.h>
#include <utility>

#include "extract/GstHandles.h"
#include "extract/LoudnessMeter.h"
#include "extract/WavHeader.h"

// The element itself: 16-bit interleaved PCM in, a WAV byte stream out. It runs
// on the streaming thread only; the state change resets it.

namespace {

struct QmWavEnc {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;
    int channels;
    int rate;
    quint64 dataBytes;
    gboolean headerSent;
    gboolean segmentSent;
    // Samples not yet handed to the file writer: it writes a list in one call.
    GstBufferList* pending;
    gsize pendingBytes;
    // The loudness of what is written, measured on a thread of its own unless
    // switched off; the result is read under the object lock once the stream has ended.
    gboolean measure;
    TLoudnessMeterThread* meter;
    TLoudness loudness;
};

// About 370 ms of 44.1 kHz stereo per write instead of one write per decoded frame.
constexpr gsize kWriteChunk = 64 * 1024;

struct QmWavEncClass {
    GstElementClass parent_class;
};

GType qm_wav_enc_get_type();
G_DEFINE_TYPE(QmWavEnc, qm_wav_enc, GST_TYPE_ELEMENT)

QmWavEnc* QM_WAV_ENC(gpointer p) { return reinterpret_cast<QmWavEnc*>(p); }

#define QM_LAME_RATES "{ 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 }"

GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) S16LE, layout = (string) interleaved, "
                    "rate = (int) " QM_LAME_RATES ", channels = (int) [ 1, 2 ]"));
GstStaticPadTemplate srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-wav"));

GstFlowReturn PushHeader(QmWavEnc* self)
{
    const QByteArray header = MakeWavHeader(TWavFormat{self->channels, self->rate}, self->dataBytes);
    GstBuffer* buffer = gst_buffer_new_memdup(header.constData(), gsize(header.size()));
    GST_BUFFER_OFFSET(buffer) = 0;
    self->headerSent = TRUE;
    return gst_pad_push(self->srcpad, buffer);
}

GstFlowReturn PushPending(QmWavEnc* self)
{
    if (!self->pending) return GST_FLOW_OK;
    const gsize size = self->pendingBytes;
    GstBufferList* list = std::exchange(self->pending, nullptr);
    self->pendingBytes = 0;
    const GstFlowReturn ret = gst_pad_push_list(self->srcpad, list);
    if (ret == GST_FLOW_OK) self->dataBytes += size;
    return ret;
}

void DropPending(QmWavEnc* self)
{
    if (self->pending) gst_buffer_list_unref(std::exchange(self->pending, nullptr));
    self->pendingBytes = 0;
}

bool PushByteSegmentAtStart(QmWavEnc* self)
{
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_BYTES);
    return gst_pad_push_event(self->srcpad, gst_event_new_segment(&segment));
}

GstFlowReturn Chain(GstPad*, GstObject* parent, GstBuffer* buffer)
{
    QmWavEnc* self = QM_WAV_ENC(parent);
    if (self->channels == 0) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("samples before the format"));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    if (!self->headerSent) {
        const GstFlowReturn ret = PushHeader(self);
        if (ret != GST_FLOW_OK) {
            gst_buffer_unref(buffer);
            return ret;
        }
    }
    const gsize size = gst_buffer_get_size(buffer);
    if (self->meter) {
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            self->meter->Add(reinterpret_cast<const short*>(map.data), map.size / (2 * gsize(self->channels)));
            gst_buffer_unmap(buffer, &map);
        }
    }
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_OFFSET(buffer) = kWavHeaderSize + self->dataBytes + self->pendingBytes;
    if (!self->pending) self->pending = gst_buffer_list_new();
    gst_buffer_list_add(self->pending, buffer);
    self->pendingBytes += size;
    return self->pendingBytes >= kWriteChunk ? PushPending(self) : GST_FLOW_OK;
}

gboolean SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event)
{
    QmWavEnc* self = QM_WAV_ENC(parent);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        int channels = 0, rate = 0;
        gst_structure_get_int(s, "channels", &channels);
        gst_structure_get_int(s, "rate", &rate);
        gst_event_unref(event);
        // The header is written once; a format change halfway cannot be described.
        if (self->headerSent && (channels != self->channels || rate != self->rate)) {
            GST_ELEMENT_ERROR(self, STREAM, FORMAT, (nullptr), ("audio format changed during the stream"));
            return FALSE;
        }
        self->channels = channels;
        self->rate = rate;
        if (self->measure && !self->headerSent) {
            delete self->meter;
            self->meter = new TLoudnessMeterThread(channels, rate);
        }
        GstCaps* wav = gst_caps_new_empty_simple("audio/x-wav");
        const gboolean ok = gst_pad_push_event(self->srcpad, gst_event_new_caps(wav));
        gst_caps_unref(wav);
        return ok;
    }
    case GST_EVENT_SEGMENT:
        // The time segment means nothing to a byte stream that starts at 0. A
        // later one (a gap, a new stream) must not send the sink back to the start.
        gst_event_unref(event);
        if (self->segmentSent) return TRUE;
        self->segmentSent = TRUE;
        return PushByteSegmentAtStart(self);
    case GST_EVENT_EOS:
        if (self->meter) {
            const TLoudness measured = self->meter->Result();
            GST_OBJECT_LOCK(self);
            self->loudness = measured;
            GST_OBJECT_UNLOCK(self);
        }
        PushPending(self);
        if (self->channels > 0) {
            // Back to the start of the file with the final sizes.
            if (!self->headerSent) PushHeader(self);
            if (PushByteSegmentAtStart(self)) PushHeader(self);
        }
        return gst_pad_event_default(pad, parent, event);
    default:
        return gst_pad_event_default(pad, parent, event);
    }
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition)
{
    QmWavEnc* self = QM_WAV_ENC(element);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        self->channels = self->rate = 0;
        self->dataBytes = 0;
        self->headerSent = FALSE;
        self->segmentSent = FALSE;
        DropPending(self);
        delete std::exchange(self->meter, nullptr);
        GST_OBJECT_LOCK(self);
        self->loudness = {};
        GST_OBJECT_UNLOCK(self);
    }
    const GstStateChangeReturn ret = GST_ELEMENT_CLASS(qm_wav_enc_parent_class)->change_state(element, transition);
    // The streaming thread has stopped: what it had not handed on goes.
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) DropPending(self);
    return ret;
}

void Finalize(GObject* object)
{
    DropPending(QM_WAV_ENC(object));
    delete std::exchange(QM_WAV_ENC(object)->meter, nullptr);
    G_OBJECT_CLASS(qm_wav_enc_parent_class)->finalize(object);
}

void qm_wav_enc_class_init(QmWavEncClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = Finalize;
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    gst_element_class_set_static_metadata(element, "Quillmere WAV writer", "Codec/Muxer/Audio",
                                          "Writes 16-bit PCM as a WAV file marked as a Quillmere temporary file",
                                          "Quillmere");
    element->change_state = ChangeState;
}

void qm_wav_enc_init(QmWavEnc* self)
{
    self->sinkpad = gst_pad_new_from_static_template(&sinkTemplate, "sink");
    gst_pad_set_chain_function(self->sinkpad, Chain);
    gst_pad_set_event_function(self->sinkpad, SinkEvent);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
    self->srcpad = gst_pad_new_from_static_template(&srcTemplate, "src");
    gst_pad_use_fixed_caps(self->srcpad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
    self->measure = TRUE;
    self->meter = nullptr;
    self->loudness = {};
}

constexpr char kElementName[] = "quillmerewavdest";

// audioconvert (1.22) rounds and dithers only the first channel of planar
// samples when it makes integers of them; the others are cut off instead, so
// equal channels come out unequal. Planar samples are therefore interleaved in
// their own format first, which needs no rounding, and only then made 16-bit.
void SetInterleavedFormat(GstElement* capsfilter, const char* format)
{
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, format, "layout", G_TYPE_STRING,
                                        "interleaved", nullptr);
    g_object_set(capsfilter, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

} // namespace

void RegisterWavWriterElement()
{
    static const bool registered =
        gst_element_register(nullptr, kElementName, GST_RANK_NONE, qm_wav_enc_get_type());
    (void)registered;
}

GstElement* MakeWavEncoder(const char* name, QString* error, QString* package)
{
    GstElement* interleave = MakeElement("audioconvert", "WavInterleave", error, package);
    GstElement* interleaved = interleave ? MakeElement("capsfilter", "WavInterleaved", error, package) : nullptr;
    GstElement* convert = interleaved ? MakeElement("audioconvert", "WavConvert", error, package) : nullptr;
    GstElement* resample = convert ? MakeElement("audioresample", "WavResample", error, package) : nullptr;
    GstElement* writer = resample ? MakeElement(kElementName, "WavWriter", error, package) : nullptr;
    if (!writer) {
        for (GstElement* e : {interleave, interleaved, convert, resample})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        return nullptr;
    }
    // Lossy sources hold nothing below 16 bits worth keeping, and dither would
    // make the two equal channels of mono sound unequal: lame then encodes a
    // side channel of noise.
    for (GstElement* e : {interleave, convert}) gst_util_set_object_arg(G_OBJECT(e), "dithering", "none");
    SetInterleavedFormat(interleaved, "F64LE");
    GstElement* bin = gst_bin_new(name);
    gst_bin_add_many(GST_BIN(bin), interleave, interleaved, convert, resample, writer, nullptr);
    if (!gst_element_link_many(interleave, interleaved, convert, resample, writer, nullptr)) {
        if (error) *error = QStringLiteral("The WAV writer's elements cannot be linked");
        gst_object_unref(gst_object_ref_sink(bin));
        return nullptr;
    }
    TGstPtr<GstPad> in(gst_element_get_static_pad(interleave, "sink"));
    TGstPtr<GstPad> out(gst_element_get_static_pad(writer, "src"));
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", in.get()));
    gst_element_add_pad(bin, gst_ghost_pad_new("src", out.get()));
    return bin;
}

bool FitWavConversion(GstElement* wavEncoder, GstCaps* caps)
{
    if (!caps || !gst_caps_is_fixed(caps)) return false;
    // The decoder's own sample format, interleaved: a passthrough when it is
    // interleaved already, exact when it is not.
    if (const gchar* format = gst_structure_get_string(gst_caps_get_structure(caps, 0), "format")) {
        TGstPtr<GstElement> interleaved(gst_bin_get_by_name(GST_BIN(wavEncoder), "WavInterleaved"));
        if (interleaved) SetInterleavedFormat(interleaved.get(), format);
    }
    GstCaps* accepted = gst_static_pad_template_get_caps(&sinkTemplate);
    const bool direct = gst_caps_can_intersect(caps, accepted);
    gst_caps_unref(accepted);
    if (!direct) return false;
    TGstPtr<GstElement> resample(gst_bin_get_by_name(GST_BIN(wavEncoder), "WavResample"));
    TGstPtr<GstElement> writer(gst_bin_get_by_name(GST_BIN(wavEncoder), "WavWriter"));
    TGstPtr<GstPad> in(gst_element_get_static_pad(wavEncoder, "sink"));
    if (!resample || !writer || !in || !GST_IS_GHOST_PAD(in.get())) return false;
    TGstPtr<GstPad> resampled(gst_element_get_static_pad(resample.get(), "src"));
    TGstPtr<GstPad> writerIn(gst_element_get_static_pad(writer.get(), "sink"));
    if (!gst_pad_unlink(resampled.get(), writerIn.get())) return false;
    if (gst_ghost_pad_set_target(GST_GHOST_PAD(in.get()), writerIn.get())) return true;
    gst_pad_link(resampled.get(), writerIn.get());   // as it was
    return false;
}

namespace {

QmWavEnc* WriterIn(GstElement* wavEncoder, TGstPtr<GstElement>& holder)
{
    if (!wavEncoder || !GST_IS_BIN(wavEncoder)) return nullptr;
    holder.reset(gst_bin_get_by_name(GST_BIN(wavEncoder), "WavWriter"));
    return holder ? QM_WAV_ENC(holder.get()) : nullptr;
}

} // namespace

void SetWavEncoderMeasuresLoudness(GstElement* wavEncoder, bool measure)
{
    TGstPtr<GstElement> holder;
    if (QmWavEnc* writer = WriterIn(wavEncoder, holder)) writer->measure = measure;
}

TLoudness WavEncoderLoudness(GstElement* wavEncoder)
{
    TGstPtr<GstElement> holder;
    QmWavEnc* writer = WriterIn(wavEncoder, holder);
    if (!writer) return {};
    GST_OBJECT_LOCK(writer);
    const TLoudness loudness = writer->loudness;
    GST_OBJECT_UNLOCK(writer);
    return loudness;
}
