/*
 * Answers questions about files on disk through POSIX calls on the path's encoded bytes: a stamp
 * that tells whether a file changed, a check run before a source is opened that names the reason
 * it cannot be, and the size and date a list shows with their locale texts. It also holds
 * low-level helpers that work on an open descriptor or a folder: checking that a name still leads
 * to that descriptor, writing all of a buffer, and syncing a folder's entries. The functions share
 * no state and can be called in any order.
 */
#include "core/FileQueries.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Exception.h"

// stat follows a symbolic link, so the stamp is the target's. When stat fails, the default stamp
// comes back with Size -1, which IsValid rejects. ModifiedNs joins seconds and nanoseconds: 2 s
// and 500 ns give 2000000500.
TFileStamp FileStampOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    TFileStamp stamp;
    stamp.Size = qint64(st.st_size);
    stamp.ModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.Inode = quint64(st.st_ino);
    stamp.Device = quint64(st.st_dev);
    return stamp;
}

std::optional<TFailure> SourceUnopenable(const QString& path)
{
    using R = TFailureReason;
    const QByteArray name = QFile::encodeName(path);
    // An empty name is reported as not found before any system call sees it.
    if (name.isEmpty()) return TFailure(R::NotFound, path);
    // PATH_MAX counts the terminating null byte, so a name of exactly PATH_MAX bytes is already
    // too long.
    if (name.size() >= PATH_MAX) return TFailure(R::PathTooLong, path);
    // Process and device files (/dev/stdin, /proc/self/fd/0...) name a stream,
    // not a file beside which an MP3 could go.
    if (name.startsWith("/dev/") || name.startsWith("/proc/"))
        return TFailure(R::NotRegularFile, path, QStringLiteral("a device or process file"));
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        const int code = errno;
        // errno is copied at once because qt_error_string and the TFailure constructor may
        // overwrite it.
        switch (code) {
        case ENAMETOOLONG: return TFailure(R::PathTooLong, path);
        case EACCES: return TFailure(R::Unreadable, path, qt_error_string(code));
        case ENOMEM: return TFailure(R::OutOfMemory, path, qt_error_string(code));
        // The remaining errors (ENOENT, ENOTDIR, ELOOP and others) all become NotFound unless a
        // replacement character in the text shows that the bytes were lost.
        default:
            // A name whose bytes were not UTF-8 lost them on the way to its text.
            return TFailure(path.contains(QChar::ReplacementCharacter) ? R::NameNotUtf8 : R::NotFound, path);
        }
    }
    if (!S_ISREG(st.st_mode)) {
        // The folder test comes first, and only the kinds listed get their own words.
        const char* kind = S_ISDIR(st.st_mode)                          ? "a folder"
                           : S_ISFIFO(st.st_mode)                       ? "a FIFO"
                           : S_ISSOCK(st.st_mode)                       ? "a socket"
                           : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                        : "not a file";
        return TFailure(R::NotRegularFile, path, QLatin1String(kind));
    }
    // access checks the real user and group IDs, not the effective ones.
    if (::access(name.constData(), R_OK) != 0) {
        const int code = errno;
        return TFailure(R::Unreadable, path, qt_error_string(code));
    }
    return std::nullopt;
}

qint64 GetFileSize64(const QString& path)
{
    // A symbolic link shows its target's size, beside its target's date; a
    // dangling one the link's own.
    struct stat st{};
    if (path.isEmpty()) return -1;
    const QByteArray name = QFile::encodeName(path);
    // The lstat fallback is reached only when stat fails, as for a dangling link, so the size is
    // the link's own.
    if (::stat(name.constData(), &st) != 0 && ::lstat(name.constData(), &st) != 0) return -1;
    return qint64(st.st_size);
}

QDateTime GetFileDateTime(const QString& path)
{
    // lastModified is invalid when the file cannot be looked at, and that case becomes an
    // exception instead of an empty date.
    const QDateTime modified = QFileInfo(path).lastModified();
    if (!modified.isValid()) throw Exception(QStringLiteral("'%1' is not a valid date and time").arg(path));
    return modified.toLocalTime();
}

// The size goes through double so that the locale's digit grouping applies with no decimals:
// 1234567 becomes "1,234,567" in an English locale.
QString FormatFileSize(qint64 size) { return QLocale().toString(double(size), 'f', 0); }

QString FormatFileDate(const QDateTime& dateTime)
{
    const QLocale locale;
    return locale.toString(dateTime.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(dateTime.time(), QLocale::ShortFormat);
}

bool NameLeadsTo(int fd, const QByteArray& name)
{
    struct stat opened{}, named{};
    // lstat does not follow a link at the name, so a link standing there compares by its own inode
    // and gives false even when it points to the open file.
    return ::fstat(fd, &opened) == 0 && ::lstat(name.constData(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A short write moves done forward, and the loop writes the rest from there.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // A write of zero bytes would loop forever, so it is reported as a full device.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

void SyncFolder(const QByteArray& folder)
{
    // O_DIRECTORY makes the open fail when the path is not a folder. Both that failure and any
    // fsync error are ignored.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
