/*
 * Gathers a source's chapters from GStreamer bus messages and, failing those, from the file
 * itself. TChapterCollector::Take keeps the first non-empty list from a TOC message and the first
 * from a tag message. Chapters then tries the TOC list, then the tag list, then ChaptersInFile,
 * running each through OrderedChapters with the length. It returns the first result that is not
 * empty.
 */
#include "extract/SourceChapters.h"

#include <QStringList>

#include "extract/CueSheet.h"
#include "extract/Mp4Chapters.h"

namespace {

TChapter ChapterOfEntry(GstTocEntry* entry)
{
    TChapter chapter;
    gint64 start = -1, stop = -1;
    gst_toc_entry_get_start_stop_times(entry, &start, &stop);
    // GStreamer times are nanoseconds, and dividing by 100 gives 100-ns units: 1,500,000,000 ns
    // becomes 15,000,000. An unset time (-1) or zero becomes 0.
    chapter.Start = start > 0 ? start / 100 : 0;
    chapter.End = stop > 0 ? stop / 100 : 0;
    if (const GstTagList* tags = gst_toc_entry_get_tags(entry)) {
        gchar* title = nullptr;
        if (gst_tag_list_get_string(tags, GST_TAG_TITLE, &title)) chapter.Title = QString::fromUtf8(title).trimmed();
        g_free(title);
        gchar* performer = nullptr;
        if (gst_tag_list_get_string(tags, GST_TAG_ARTIST, &performer))
            chapter.Performer = QString::fromUtf8(performer).trimmed();
        g_free(performer);
    }
    return chapter;
}

} // namespace

TChapterList ChaptersOfToc(const GstToc* toc)
{
    TChapterList chapters;
    if (!toc) return chapters;
    for (GList* item = gst_toc_get_entries(toc); item; item = item->next) {
        auto* entry = static_cast<GstTocEntry*>(item->data);
        if (gst_toc_entry_get_entry_type(entry) == GST_TOC_ENTRY_TYPE_EDITION) {
            // One edition is one way of dividing the sound: the first is the default.
            if (!chapters.isEmpty()) break;
            for (GList* sub = gst_toc_entry_get_sub_entries(entry); sub; sub = sub->next)
                chapters << ChapterOfEntry(static_cast<GstTocEntry*>(sub->data));
            // An edition with no sub-entries leaves the list empty, so the walk goes on to the
            // next entry.
            if (!chapters.isEmpty()) break;
        } else {
            chapters << ChapterOfEntry(entry);
        }
    }
    return chapters;
}

TChapterList ChaptersOfTags(const GstTagList* tags)
{
    if (!tags) return {};
    QStringList comments;
    const guint count = gst_tag_list_get_tag_size(tags, GST_TAG_EXTENDED_COMMENT);
    for (guint i = 0; i < count; ++i) {
        const gchar* comment = nullptr;
        if (gst_tag_list_peek_string_index(tags, GST_TAG_EXTENDED_COMMENT, i, &comment) && comment)
            comments << QString::fromUtf8(comment);
    }
    return ParseChapterComments(comments);
}

TChapterList ChaptersInFile(const QString& path)
{
    TChapterList chapters = ReadMp4Chapters(path);
    if (chapters.isEmpty()) chapters = ReadCueSheetBeside(path);
    return chapters;
}

void TChapterCollector::Take(GstMessage* message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_TOC:
        // A message that yielded nothing leaves the list empty, so a later TOC message still gets
        // parsed.
        if (fromToc_.isEmpty()) {
            GstToc* toc = nullptr;
            gboolean updated = FALSE;
            gst_message_parse_toc(message, &toc, &updated);
            fromToc_ = ChaptersOfToc(toc);
            // gst_message_parse_toc hands out a reference that is released here once the chapters
            // are copied.
            gst_toc_unref(toc);
        }
        break;
    case GST_MESSAGE_TAG:
        if (fromTags_.isEmpty()) {
            GstTagList* tags = nullptr;
            gst_message_parse_tag(message, &tags);
            fromTags_ = ChaptersOfTags(tags);
            gst_tag_list_unref(tags);
        }
        break;
    default: break;
    }
}

TChapterList TChapterCollector::Chapters(const QString& path, qint64 length) const
{
    for (const TChapterList& found : {fromToc_, fromTags_}) {
        // A list that OrderedChapters leaves empty falls through to the next source.
        TChapterList chapters = OrderedChapters(found, length);
        if (!chapters.isEmpty()) return chapters;
    }
    return OrderedChapters(ChaptersInFile(path), length);
}
