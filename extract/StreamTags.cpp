#include "extract/StreamTags.h"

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
}
