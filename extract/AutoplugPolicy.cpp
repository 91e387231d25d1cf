#include "extract/AutoplugPolicy.h"

#include <gst/gst.h>

#include "extract/GstSupport.h"

namespace {

// Caps that some demuxer takes apart: a container (or a tag wrapper) whose
// streams may include audio.
bool IsContainer(GstCaps* caps)
{
    static GList* const demuxers =
        gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DEMUXER, GST_RANK_MARGINAL);
    GList* taking = gst_element_factory_list_filter(demuxers, caps, GST_PAD_SINK, FALSE);
    const bool container = taking != nullptr;
    gst_plugin_feature_list_free(taking);
    return container;
}

// Streaming thread: a stream that is neither audio nor a container of its own
// is left as the demuxer gives it. Parsing video that is never decoded costs
// a parser's work on every frame.
gboolean OnParseContinue(GstElement*, GstPad*, GstCaps* caps, gpointer)
{
    if (!caps || gst_caps_is_empty(caps) || gst_caps_is_any(caps) || IsAudioCaps(caps)) return TRUE;
    return IsContainer(caps);
}

// decodebin's answers to autoplug-sort: nullptr keeps its own order.
GValueArray* OnDecoderSort(GstElement*, GstPad*, GstCaps* caps, GValueArray* factories, gpointer)
{
    // The demuxer stage has parsed the stream already; decodebin would plug a
    // second parser that only passes every frame on.
    gboolean parsed = FALSE, framed = FALSE;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    if (!s || (!(gst_structure_get_boolean(s, "parsed", &parsed) && parsed) &&
               !(gst_structure_get_boolean(s, "framed", &framed) && framed)))
        return nullptr;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GValueArray* decoders = g_value_array_new(factories->n_values);
    for (guint i = 0; i < factories->n_values; ++i) {
        auto* factory = GST_ELEMENT_FACTORY(g_value_get_object(g_value_array_get_nth(factories, i)));
        if (!gst_element_factory_list_is_type(factory, GST_ELEMENT_FACTORY_TYPE_PARSER))
            g_value_array_append(decoders, g_value_array_get_nth(factories, i));
    }
    // Nothing but parsers: decodebin's own way.
    if (decoders->n_values == 0 || decoders->n_values == factories->n_values) {
        g_value_array_free(decoders);
        return nullptr;
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    return decoders;
}

} // namespace

void LeaveOtherStreamsUnparsed(GstElement* demuxer)
{
    g_signal_connect(demuxer, "autoplug-continue", G_CALLBACK(OnParseContinue), nullptr);
}

void DecodeWithoutParsingAgain(GstElement* decoder)
{
    g_signal_connect(decoder, "autoplug-sort", G_CALLBACK(OnDecoderSort), nullptr);
}
