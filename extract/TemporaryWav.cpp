#include "extract/TemporaryWav.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "core/AbandonedFile.h"
#include "core/FileQueries.h"
#include "core/TempFileJournal.h"
#include "extract/WavHeader.h"

namespace {
// A WAV this long (some six minutes of CD sound) is closed aside once removed.
constexpr qint64 kCloseAsideBytes = 64 * 1024 * 1024;
} // namespace

namespace {

QByteArray EncodePath(const QString& path) { return QFile::encodeName(path); }

bool PwriteAll(int fd, const QByteArray& bytes, off_t offset)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

} // namespace

bool PathExists(const QString& path)
{
    struct stat st{};
    return ::lstat(EncodePath(path).constData(), &st) == 0 || errno != ENOENT;
}

namespace {

// The regular file at the path, opened for reading without following a
// symlink; -1 when something else stands there or the name moved meanwhile.
int OpenRegularFile(const QByteArray& name)
{
    struct stat link{};
    if (::lstat(name.constData(), &link) != 0 || !S_ISREG(link.st_mode)) return -1;
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat opened{};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != link.st_ino ||
        opened.st_dev != link.st_dev) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool DescriptorHasOwnMark(int fd)
{
    char head[kOwnMarkBytes];
    const ssize_t read = ::pread(fd, head, kOwnMarkBytes, 0);
    return read > 0 && HasOwnMark(head, read, true);
}

// Someone holds the lock. A file still empty has just been created and is
// about to get its mark.
bool LockedByOther(int fd)
{
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

} // namespace

bool IsOwnTemporaryWav(const QString& path)
{
    const int fd = OpenRegularFile(EncodePath(path));
    if (fd < 0) return false;
    const bool own = DescriptorHasOwnMark(fd);
    ::close(fd);
    return own;
}

bool IsTemporaryWavInUse(const QString& path)
{
    const int fd = OpenRegularFile(EncodePath(path));
    if (fd < 0) return false;
    struct stat st{};
    const bool ours = DescriptorHasOwnMark(fd) || (::fstat(fd, &st) == 0 && st.st_size == 0);
    const bool inUse = ours && LockedByOther(fd);
    ::close(fd);
    return inUse;
}

bool DeleteOwnTemporaryWav(const QString& path)
{
    const QByteArray name = EncodePath(path);
    const int fd = OpenRegularFile(name);
    if (fd < 0) return false;
    const bool deleted = DescriptorHasOwnMark(fd) && RemoveAbandonedFile(fd, name);
    ::close(fd);
    return deleted;
}

bool FinalizeWavDescriptor(int fd)
{
    char head[kWavHeaderSize];
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0 || ::pread(fd, head, kWavHeaderSize, 0) != kWavHeaderSize ||
        !HasOwnMark(head, kWavHeaderSize, false))
        return false;
    const TWavFormat format = FormatInOwnHeader(head);
    quint64 data = quint64(std::max<off_t>(st.st_size - kWavHeaderSize, 0));
    data = format.BlockAlign() > 0 ? data - data % quint64(format.BlockAlign()) : 0;
    if (quint64(st.st_size) != kWavHeaderSize + data && ::ftruncate(fd, off_t(kWavHeaderSize + data)) != 0)
        return false;
    return PwriteAll(fd, MakeWavHeader(format, data), 0);
}

TOwnWavFile::~TOwnWavFile() { Close(); }

TOwnWavFile::TOwnWavFile(TOwnWavFile&& other) noexcept { *this = std::move(other); }

TOwnWavFile& TOwnWavFile::operator=(TOwnWavFile&& other) noexcept
{
    if (this == &other) return *this;
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    error_ = std::move(other.error_);
    errorCode_ = std::exchange(other.errorCode_, 0);
    removeFolder_ = std::exchange(other.removeFolder_, false);
    return *this;
}

TOwnWavFile::TCreateResult TOwnWavFile::Create(const QString& path)
{
    Close();
    removeFolder_ = false;
    path_ = path;
    error_.clear();
    errorCode_ = 0;
    const QByteArray name = EncodePath(path);
    // Named in the journal before it exists, so a kill right after the open leaves
    // nothing unswept; the sweep removes only a WAV that carries our mark.
    TTempFileJournal::Note(TTempKind::Wav, QFileInfo(path).absoluteFilePath());
    for (int attempt = 0;; ++attempt) {
        // Only this user's encoder reads it; the decoded sound of a private
        // source is nobody else's business.
        fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0) break;
        const int code = errno;
        if (code == EEXIST) {
            if (IsTemporaryWavInUse(path)) return TCreateResult::InUse;
            // A leftover of a run that ended goes; anything else stays.
            if (attempt < 3 && DeleteOwnTemporaryWav(path)) continue;
            return IsTemporaryWavInUse(path) ? TCreateResult::InUse : TCreateResult::Exists;
        }
        errorCode_ = code;
        error_ = QStringLiteral("Cannot create \"%1\".\r\n\r\n%2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
        return TCreateResult::Failed;
    }
    // Locked before the mark is written, so no other run ever sees it unlocked.
    // The file is new: only a file system without locks refuses.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 || !PwriteAll(fd_, MakeWavHeader(TWavFormat{}, 0), 0)) {
        errorCode_ = errno;
        error_ = QStringLiteral("Cannot write \"%1\".\r\n\r\n%2").arg(path, QString::fromLocal8Bit(std::strerror(errorCode_)));
        Discard();
        return TCreateResult::Failed;
    }
    return TCreateResult::Created;
}

bool TOwnWavFile::Finalize() { return fd_ >= 0 && FinalizeWavDescriptor(fd_); }

bool TOwnWavFile::FinalizeAndClose()
{
    const bool ok = Finalize();
    Close();
    return ok;
}

void TOwnWavFile::Discard()
{
    if (fd_ < 0) return;
    // Removed only while the name still leads to the file we created.
    const QByteArray name = EncodePath(path_);
    const bool removed = NameLeadsTo(fd_, name) && ::unlink(name.constData()) == 0;
    // The last close of a removed file frees its blocks, which takes time in
    // proportion to its size (some 40 ms for half an hour of sound): a long
    // one is closed on a worker, not on the caller's thread, which may be the
    // window's. Its name is gone already.
    struct stat st {};
    if (removed && ::fstat(fd_, &st) == 0 && st.st_size >= kCloseAsideBytes) {
        QThreadPool::globalInstance()->start([fd = std::exchange(fd_, -1)] { ::close(fd); });
    }
    Close();
    // Fails, as it should, while the folder holds anything else.
    if (removed && std::exchange(removeFolder_, false)) ::rmdir(EncodePath(QFileInfo(path_).path()).constData());
}

void TOwnWavFile::Close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}
