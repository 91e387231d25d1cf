#include "extract/StreamTags.h"

#include <gst/tag/tag.h>

namespace {

QString TagText(const GstTagList* list, const char* tag)
{
    // The first value: asfdemux adds the album artist as a second artist.
    gchar* value = nullptr;
    if (!gst_tag_list_get_string_index(list, tag, 0, &value)) return {};
    const QString text = QString::fromUtf8(value).trimmed();
    g_free(value);
    return text;
}

unsigned TagNumber(const GstTagList* list, const char* tag)
{
    guint value = 0;
    return gst_tag_list_get_uint(list, tag, &value) ? value : 0;
}

QString TagDate(const GstTagList* list)
{
    GstDateTime* dateTime = nullptr;
    if (gst_tag_list_get_date_time(list, GST_TAG_DATE_TIME, &dateTime)) {
        QString text;
        if (gst_date_time_has_year(dateTime)) {
            gchar* iso = gst_date_time_to_iso8601_string(dateTime);
            // Only the date: a time of day has no frame of its own.
            text = QString::fromUtf8(iso ? iso : "").left(10);
            g_free(iso);
        }
        gst_date_time_unref(dateTime);
        if (!text.isEmpty()) return text;
    }
    GDate* date = nullptr;
    if (gst_tag_list_get_date(list, GST_TAG_DATE, &date)) {
        QString text;
        if (g_date_valid(date))
            text = QStringLiteral("%1-%2-%3")
                       .arg(g_date_get_year(date), 4, 10, QLatin1Char('0'))
                       .arg(int(g_date_get_month(date)), 2, 10, QLatin1Char('0'))
                       .arg(g_date_get_day(date), 2, 10, QLatin1Char('0'));
        g_date_free(date);
        return text;
    }
    return {};
}

// Larger pictures are not covers but posters or scans: the MP3 stays without.
constexpr gsize kLargestCover = 4 * 1024 * 1024;

// A JPEG or PNG picture of the sample, with how well it serves as the front cover
// (higher is better; 0: not usable).
int CoverRank(GstSample* sample, QByteArray* bytes, QString* type)
{
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstCaps* caps = gst_sample_get_caps(sample);
    if (!buffer || !caps || gst_caps_get_size(caps) == 0) return 0;
    const char* mime = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    if (g_strcmp0(mime, "image/jpeg") != 0 && g_strcmp0(mime, "image/png") != 0) return 0;
    const gsize size = gst_buffer_get_size(buffer);
    if (size == 0 || size > kLargestCover) return 0;
    int rank = 1;
    if (const GstStructure* info = gst_sample_get_info(sample)) {
        GstTagImageType kind = GST_TAG_IMAGE_TYPE_NONE;
        if (gst_structure_get_enum(info, "image-type", GST_TYPE_TAG_IMAGE_TYPE, reinterpret_cast<gint*>(&kind)))
            rank = kind == GST_TAG_IMAGE_TYPE_FRONT_COVER ? 3 : kind == GST_TAG_IMAGE_TYPE_UNDEFINED ? 2 : 1;
        // A Matroska attachment that says by its name that it is the cover.
        if (const char* name = gst_structure_get_string(info, "filename"))
            if (QString::fromUtf8(name).startsWith(QLatin1String("cover"), Qt::CaseInsensitive)) rank = 3;
    }
    bytes->resize(qsizetype(size));
    gst_buffer_extract(buffer, 0, bytes->data(), size);
    *type = QString::fromLatin1(mime);
    return rank;
}

// The best picture the list holds; a preview image only when there is no other.
void TakeCover(TSourceTags& into, const GstTagList* list)
{
    int best = 0;
    const auto consider = [&](const char* tag, int weight, int least) {
        const guint count = gst_tag_list_get_tag_size(list, tag);
        for (guint i = 0; i < count; ++i) {
            GstSample* sample = nullptr;
            if (!gst_tag_list_get_sample_index(list, tag, i, &sample)) continue;
            QByteArray bytes;
            QString type;
            const int rank = CoverRank(sample, &bytes, &type);
            gst_sample_unref(sample);
            if (rank >= least && rank * weight > best) {
                best = rank * weight;
                into.Cover = bytes;
                into.CoverType = type;
            }
        }
    };
    consider(GST_TAG_IMAGE, 10, 1);
    // Other attachments (fonts, stills) are no cover unless named so.
    consider(GST_TAG_ATTACHMENT, 10, 3);
    if (best == 0) consider(GST_TAG_PREVIEW_IMAGE, 1, 1);
}

} // namespace

void MergeTags(TSourceTags& into, const GstTagList* list)
{
    const auto text = [&](QString& field, const char* tag) {
        if (field.isEmpty()) field = TagText(list, tag);
    };
    const auto number = [&](unsigned& field, const char* tag) {
        if (field == 0) field = TagNumber(list, tag);
    };
    text(into.Title, GST_TAG_TITLE);
    text(into.Artist, GST_TAG_ARTIST);
    text(into.Album, GST_TAG_ALBUM);
    text(into.AlbumArtist, GST_TAG_ALBUM_ARTIST);
    text(into.Genre, GST_TAG_GENRE);
    text(into.Comment, GST_TAG_COMMENT);
    text(into.Composer, GST_TAG_COMPOSER);
    if (into.Date.isEmpty()) into.Date = TagDate(list);
    number(into.Track, GST_TAG_TRACK_NUMBER);
    number(into.TrackCount, GST_TAG_TRACK_COUNT);
    number(into.Disc, GST_TAG_ALBUM_VOLUME_NUMBER);
    if (into.Cover.isEmpty()) TakeCover(into, list);
}
