#include "encode/Mp3Wholeness.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegproperties.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/xingheader.h>
#include <unistd.h>

namespace {

// A regular file's descriptor, closed on exec; -1 for anything else. A FIFO
// or a device under the MP3's name must not block or be read.
int OpenRegular(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool HasMark(TagLib::MPEG::File& file)
{
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(false);
    return tag && TagLib::ID3v2::UserTextIdentificationFrame::find(tag, kIncompleteMp3Frame);
}

// lame names itself in the header frame that carries the frame count.
bool MadeByLame(int fd, qint64 firstFrame)
{
    if (firstFrame < 0) return false;
    char head[512] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, firstFrame);
    return n > 0 && memmem(head, size_t(n), "LAME", 4) != nullptr;
}

} // namespace

bool MarkIncomplete(const QString& mp3Path, const QString& reasonCode, QString* error)
{
    const auto fail = [&](const QString& reason) {
        if (error) *error = reason;
        return false;
    };
    const int fd = OpenRegular(mp3Path, O_RDWR);
    if (fd < 0) return fail(qt_error_string(errno));
    {
        TagLib::FileStream stream(fd);   // closes it from here on
        TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (!file.isValid()) return fail({});
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
        frame->setDescription(kIncompleteMp3Frame);
        frame->setText(TagLib::String(reasonCode.toStdString(), TagLib::String::UTF8));
        tag->addFrame(frame);
        // Only the ID3v2 tag changes; an ID3v1 tag stays as it is.
        if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4, TagLib::File::Duplicate))
            return fail({});
    }
    // TagLib does not notice a failed write: an MP3 that would pass for whole is not kept.
    if (!InspectMp3(mp3Path).MarkedIncomplete) return fail({});
    return true;
}

TExistingMp3 InspectMp3(const QString& mp3Path)
{
    TExistingMp3 found;
    const int fd = OpenRegular(mp3Path, O_RDONLY);
    if (fd < 0) return found;
    const int check = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    TagLib::FileStream stream(fd, true);   // closes it from here on
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true, TagLib::AudioProperties::Fast);
    if (!file.isValid()) {
        if (check >= 0) ::close(check);
        return found;
    }
    found.MarkedIncomplete = HasMark(file);
    const TagLib::MPEG::Properties* properties = file.audioProperties();
    if (check >= 0) {
        if (properties && properties->xingHeader() && properties->xingHeader()->totalFrames() > 0 &&
            MadeByLame(check, file.firstFrameOffset()))
            found.EncodedLength = qint64(properties->lengthInMilliseconds()) * 10000;
        ::close(check);
    }
    return found;
}
