#include "encode/Id3Writer.h"

#include <QFile>
#include <cerrno>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <taglib/tfilestream.h>
#include <unistd.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/chapterframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>

namespace {

TagLib::String ToTagText(const QString& text)
{
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

QString FromTagText(const TagLib::String& text) { return QString::fromStdString(text.to8Bit(true)); }

// What lame writes begins with an ID3v2 header or a frame; anything else is left alone.
bool LooksLikeMp3(int fd)
{
    unsigned char head[10] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0) return true;
    return n == 10 && std::memcmp(head, "ID3", 3) == 0 && head[3] >= 2 && head[3] <= 4 &&
           ((head[6] | head[7] | head[8] | head[9]) & 0x80) == 0;
}

// Milliseconds, as CHAP frames count them.
unsigned Milliseconds(qint64 hundredNs) { return unsigned(std::clamp<qint64>((hundredNs + 5000) / 10000, 0, 0xFFFFFFFE)); }

TagLib::ID3v2::TextIdentificationFrame* TextFrame(const char* id, const QString& text)
{
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(ToTagText(text));
    return frame;
}

// One CHAP frame per chapter, its title (and performer) embedded, and the
// top-level, ordered CTOC that lists them, as chapter-aware players read them.
void AddChapterFrames(TagLib::ID3v2::Tag& v2, const TChapterList& chapters)
{
    if (chapters.isEmpty() || !v2.frameList("CTOC").isEmpty() || !v2.frameList("CHAP").isEmpty()) return;
    TagLib::ByteVectorList children;
    for (qsizetype i = 0; i < chapters.size(); ++i) {
        const TChapter& chapter = chapters[i];
        const TagLib::ByteVector id(QByteArray("chp").append(QByteArray::number(i)).constData());
        TagLib::ID3v2::FrameList embedded;
        if (!chapter.Title.isEmpty()) embedded.append(TextFrame("TIT2", chapter.Title));
        if (!chapter.Performer.isEmpty()) embedded.append(TextFrame("TPE1", chapter.Performer));
        // No byte offsets: players go by the times.
        v2.addFrame(new TagLib::ID3v2::ChapterFrame(id, Milliseconds(chapter.Start), Milliseconds(chapter.End),
                                                    0xFFFFFFFF, 0xFFFFFFFF, embedded));
        children.append(id);
    }
    auto* toc = new TagLib::ID3v2::TableOfContentsFrame("toc", children);
    toc->setIsTopLevel(true);
    toc->setIsOrdered(true);
    v2.addFrame(toc);
}

// The source's frames that the tag does not hold yet, every text in UTF-8.
void AddSourceFrames(TagLib::ID3v2::Tag& v2, const TSourceTags& tags)
{
    const auto has = [&](const char* frame) { return !v2.frameList(frame).isEmpty(); };
    const auto setText = [&](const char* frame, const QString& value) {
        if (value.isEmpty() || has(frame)) return;
        auto* f = new TagLib::ID3v2::TextIdentificationFrame(frame, TagLib::String::UTF8);
        f->setText(ToTagText(value));
        v2.addFrame(f);
    };
    setText("TIT2", tags.Title);
    setText("TPE1", tags.Artist);
    setText("TALB", tags.Album);
    setText("TPE2", tags.AlbumArtist);
    setText("TDRC", tags.Date);
    setText("TCON", tags.Genre);
    setText("TCOM", tags.Composer);
    if (tags.Track > 0)
        setText("TRCK", tags.TrackCount > 0 ? QStringLiteral("%1/%2").arg(tags.Track).arg(tags.TrackCount)
                                           : QString::number(tags.Track));
    if (tags.Disc > 0) setText("TPOS", QString::number(tags.Disc));
    if (!tags.Comment.isEmpty() && v2.comment().isEmpty()) {
        auto* f = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
        f->setText(ToTagText(tags.Comment));
        v2.addFrame(f);
    }
    // ReplayGain 2.0, as players read it from ID3v2.
    const auto setUserText = [&](const char* description, const QString& value) {
        if (TagLib::ID3v2::UserTextIdentificationFrame::find(&v2, description)) return;
        auto* f = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
        f->setDescription(description);
        f->setText(ToTagText(value));
        v2.addFrame(f);
    };
    if (tags.Loudness.Measured) {
        // A normalised sound needs next to no gain: "0.00 dB", not "-0.00 dB".
        const double gain = std::abs(tags.Loudness.GainDb) < 0.005 ? 0.0 : tags.Loudness.GainDb;
        setUserText("REPLAYGAIN_TRACK_GAIN", QString::asprintf("%.2f dB", gain));
        setUserText("REPLAYGAIN_TRACK_PEAK", QString::asprintf("%.6f", tags.Loudness.Peak));
    }
    if (tags.AlbumLoudness.Measured) {
        setUserText("REPLAYGAIN_ALBUM_GAIN", QString::asprintf("%.2f dB", tags.AlbumLoudness.GainDb));
        setUserText("REPLAYGAIN_ALBUM_PEAK", QString::asprintf("%.6f", tags.AlbumLoudness.Peak));
    }
    if (!tags.Cover.isEmpty() && !has("APIC")) {
        auto* f = new TagLib::ID3v2::AttachedPictureFrame;
        f->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        f->setMimeType(ToTagText(tags.CoverType));
        f->setPicture(TagLib::ByteVector(tags.Cover.constData(), unsigned(tags.Cover.size())));
        v2.addFrame(f);
    }
    AddChapterFrames(v2, tags.Chapters);
}

} // namespace

bool WriteSourceTags(const QString& mp3Path, const TSourceTags& tags, QString* summary, QString* error,
                     bool intoReservedRoom)
{
    const auto fail = [&](const QString& reason) {
        if (error) *error = reason;
        return false;
    };
    // Our own descriptor, so that it is closed on exec like every other.
    const int fd = ::open(QFile::encodeName(mp3Path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return fail(qt_error_string(errno));
    if (!LooksLikeMp3(fd)) {
        ::close(fd);
        return true;
    }
    // TagLib does not notice a failed write: a second descriptor checks the
    // file's size once TagLib has closed its own.
    const int check = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (check < 0) {
        ::close(fd);
        return fail(qt_error_string(errno));
    }
    struct TClose {
        int fd;
        ~TClose() { ::close(fd); }
    } const checkHolder{check};
    qint64 expectedSize = -1;
    {
        TagLib::FileStream stream(fd);   // closes it from here on
        if (!stream.isOpen()) {
            ::close(fd);
            return fail({});
        }
        TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (!file.isValid()) return fail({});
        const qint64 audio = qint64(file.length()) -
                             (file.hasID3v2Tag() ? qint64(file.ID3v2Tag()->header()->completeTagSize()) : 0) -
                             (file.hasID3v1Tag() ? 128 : 0);
        // What the encoder wrote from the user's switches stays.
        TagLib::ID3v2::Tag* v2 = file.ID3v2Tag(true);
        if (intoReservedRoom) {
            v2->removeFrames("TSSE");
            v2->removeFrames("TLEN");
        }
        // Frames only ID3v1 holds (lame writes only that for plain ASCII) move over first.
        if (TagLib::ID3v1::Tag* v1 = file.ID3v1Tag(false)) {
            if (v2->title().isEmpty()) v2->setTitle(v1->title());
            if (v2->artist().isEmpty()) v2->setArtist(v1->artist());
            if (v2->album().isEmpty()) v2->setAlbum(v1->album());
            if (v2->comment().isEmpty()) v2->setComment(v1->comment());
            if (v2->genre().isEmpty()) v2->setGenre(v1->genre());
            if (v2->year() == 0) v2->setYear(v1->year());
            if (v2->track() == 0) v2->setTrack(v1->track());
        }
        AddSourceFrames(*v2, tags);
        // Every text in UTF-8; ID3v1 only when nothing would turn into '?'.
        bool latin1 = true;
        for (TagLib::ID3v2::Frame* frame : v2->frameList()) {
            if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame)) {
                text->setTextEncoding(TagLib::String::UTF8);
                for (const TagLib::String& s : text->fieldList()) latin1 = latin1 && s.isLatin1();
            } else if (auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame)) {
                comment->setTextEncoding(TagLib::String::UTF8);
                latin1 = latin1 && comment->text().isLatin1();
            }
        }
        // The room the tag may need, checked first: a full disk mostly fails here,
        // before anything is written.
        struct statvfs room {};
        const qint64 growth = qint64(v2->render(TagLib::ID3v2::v4).size()) + 128 + 65536;
        if (::fstatvfs(fd, &room) == 0 && qint64(room.f_bavail) * qint64(room.f_frsize) < growth)
            return fail(qt_error_string(ENOSPC));
        const int kinds = latin1 ? (TagLib::MPEG::File::ID3v1 | TagLib::MPEG::File::ID3v2) : TagLib::MPEG::File::ID3v2;
        if (!file.save(kinds, TagLib::File::StripOthers, TagLib::ID3v2::v4, TagLib::File::Duplicate)) return fail({});
        expectedSize = audio + qint64(v2->header()->completeTagSize()) + (file.hasID3v1Tag() ? 128 : 0);
        if (summary) {
            TSourceTags shown;
            shown.Title = FromTagText(v2->title());
            shown.Artist = FromTagText(v2->artist());
            *summary = shown.Summary();
        }
    }
    struct stat written {};
    if (::fstat(check, &written) != 0) return fail(qt_error_string(errno));
    if (qint64(written.st_size) != expectedSize) return fail({});
    return true;
}

int TagRoom(const TSourceTags& tags)
{
    TagLib::ID3v2::Tag tag;
    AddSourceFrames(tag, tags);
    int frames = 0;
    for (TagLib::ID3v2::Frame* frame : tag.frameList()) frames += int(frame->render().size());
    // TagLib keeps up to 1 KiB of padding; what is left over stays well below it.
    return frames + 256;
}
