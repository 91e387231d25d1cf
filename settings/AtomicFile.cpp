#include "settings/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "core/FileQueries.h"
#include "core/TempFileJournal.h"

namespace {

// The temporary file while it is ours: closed, and removed unless it took the target's place.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (fd_ >= 0) ::close(fd_);
        if (!name_.isEmpty()) ::unlink(name_.constData());
    }

    // A new file with an unused name in the folder; errno is set on failure.
    bool CreateIn(const QByteArray& folder, const QByteArray& baseName)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name = folder + "/." + baseName + '.' +
                                    QByteArray::number(QRandomGenerator::global()->generate(), 36);
            // Named in the journal before it exists: a kill right after the open
            // must not leave a copy that nothing sweeps.
            TTempFileJournal::Note(TTempKind::SettingsCopy, QFileInfo(QFile::decodeName(name)).absoluteFilePath());
            // The umask applies, as to any file the user creates.
            fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                name_ = name;
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    int Descriptor() const { return fd_; }
    const QByteArray& Name() const { return name_; }

    // Closes it, reporting what the close reports (a late write error on some file systems).
    bool CloseReporting()
    {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0;
    }
    // It has become the target: nothing to remove any more.
    void Keep() { name_.clear(); }

private:
    int fd_ = -1;
    QByteArray name_;
};

} // namespace

bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* reason)
{
    const auto fail = [reason](int code) {
        if (reason) *reason = qt_error_string(code);
        return false;
    };

    // Through a link the file it leads to is replaced; the link stays.
    QByteArray target = QFile::encodeName(path);
    if (char* resolved = ::realpath(target.constData(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    struct stat old {};
    const bool existed = ::stat(target.constData(), &old) == 0;
    if (existed && S_ISDIR(old.st_mode)) return fail(EISDIR);
    if (existed && !S_ISREG(old.st_mode)) return fail(EINVAL);
    // Renaming would get round a file's own permissions; they decide, as for a write in place.
    if (existed && ::access(target.constData(), W_OK) != 0) return fail(errno);

    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const QByteArray baseName = target.mid(slash + 1);

    TemporaryFile file;
    if (!file.CreateIn(folder, baseName)) return fail(errno);
    if (existed) {
        // Owner first: a change of owner clears the set-id bits that the mode then restores.
        // Either may be refused (an ordinary user, a FAT stick): the file is then
        // like any other the user writes there.
        struct stat now {};
        if (::fstat(file.Descriptor(), &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
            [[maybe_unused]] const int owned = ::fchown(file.Descriptor(), old.st_uid, old.st_gid);
        }
        ::fchmod(file.Descriptor(), old.st_mode & 07777);
    }
    if (!WriteAll(file.Descriptor(), data)) return fail(errno);
    // EINVAL: a file system that cannot sync; the data has been written all the same.
    if (::fsync(file.Descriptor()) != 0 && errno != EINVAL) return fail(errno);
    if (!file.CloseReporting()) return fail(errno);
    if (::rename(file.Name().constData(), target.constData()) != 0) return fail(errno);
    file.Keep();
    SyncFolder(folder);
    return true;
}
