/*
 * Opens the path read-only and without blocking, and records a size only when fstat shows a
 * regular file. Read then fills a buffer with pread at the given offset, so reads share no file
 * position.
 */
#include "extract/FileBytes.h"

#include <QFile>
#include <QtGlobal>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TFileBytes::TFileBytes(const QString& path)
    : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY))
{
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = st.st_size;
}

TFileBytes::~TFileBytes()
{
    if (fd_ >= 0) ::close(fd_);
}

QByteArray TFileBytes::Read(qint64 offset, qint64 length) const
{
    QByteArray bytes;
    // An unopened or non-regular file keeps size_ at -1, so every Read returns empty. An offset at
    // or past the end returns empty too.
    if (size_ < 0 || offset < 0 || offset >= size_) return bytes;
    bytes.resize(qsizetype(qMin(length, size_ - offset)));
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd_, bytes.data() + got, size_t(bytes.size() - got), off_t(offset + got));
        // A read cut short by a signal is retried. An error or a zero-byte read ends the loop, and
        // truncate keeps only what arrived. Example: with size 100, offset 90 and length 50, the
        // buffer is resized to 10.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}
