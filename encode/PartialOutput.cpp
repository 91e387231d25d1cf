/*
 * Gives the encoder a hidden, randomly named file beside the target, noted in the temp-file
 * journal before it is opened and held under an exclusive flock, and then either renames it onto
 * the target once its data is synced or unlinks it. TPartialOutput owns the descriptor and path:
 * Create comes first, and Commit and Discard each give the descriptor up, so the destructor's
 * Discard removes only an uncommitted file. RemoveLeftovers and DeletePartialLeftover match the
 * same name pattern in the target's folder and pass each match to RemoveAbandonedFile.
 * NumberedPath builds alternative target names.
 */
#include "encode/PartialOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/AbandonedFile.h"
#include "core/FileQueries.h"
#include "core/TempFileJournal.h"

namespace {

const QString kSuffix = QStringLiteral(".quillmere-part");
constexpr int kRandomLength = 6;
constexpr int kNameMax = 255;

QString SystemReason(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// ".<target name>." shortened so that the whole name fits a file name's bytes.
QString PrefixFor(const QString& targetPath)
{
    QString name = QFileInfo(targetPath).fileName();
    // With the 15-byte suffix, room is 255 - 2 - 6 - 15 = 232 bytes for the target's name; the two
    // dots, the random part and the suffix take the rest.
    const int room = kNameMax - 2 - kRandomLength - int(QFile::encodeName(kSuffix).size());
    while (QFile::encodeName(name).size() > room) name.chop(1);
    return QLatin1Char('.') + name + QLatin1Char('.');
}

bool IsRandomPart(QStringView part)
{
    // Exactly the six letters or digits that Create draws from its alphabet.
    if (part.size() != kRandomLength) return false;
    for (const QChar c : part)
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return false;
    return true;
}

// Renames without ever replacing; false with errno set.
bool RenameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
    // Only these two codes mean the flag or the call is unsupported; any other error, EEXIST
    // included, is the caller's answer.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that flag: a hard link fails on an existing name too.
    if (::link(from.constData(), to.constData()) != 0) return false;
    ::unlink(from.constData());
    return true;
}

} // namespace

QString NumberedPath(const QString& path, int n)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A name with no dot, or only a leading one such as ".hidden", is all stem; "a.tar.gz" with n
    // = 3 gives "a.tar (3).gz".
    const QString stem = dot <= 0 ? name : name.left(dot);
    const QString extension = dot <= 0 ? QString() : name.mid(dot);
    // Keeps the path's folder with its trailing slash, or nothing for a bare name.
    const QString folder = path.left(path.size() - name.size());
    return folder + stem + QStringLiteral(" (%1)").arg(n) + extension;
}

TPartialOutput::~TPartialOutput() { Discard(); }

bool TPartialOutput::Create(const QString& targetPath)
{
    // A second Create first removes the file of the first.
    Discard();
    error_ = {};
    const QString prefix = QFileInfo(targetPath).path() + QLatin1Char('/') + PrefixFor(targetPath);
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Each EEXIST draws a new random part; after 100 collisions EEXIST is reported.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString random;
        for (int i = 0; i < kRandomLength; ++i)
            random += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet - 1))]);
        const QString path = prefix + random + kSuffix;
        const QByteArray name = QFile::encodeName(path);
        // Named in the journal first: a kill right after the open leaves nothing unswept.
        TTempFileJournal::Note(TTempKind::PartialMp3, QFileInfo(path).absoluteFilePath());
        // O_EXCL with O_NOFOLLOW never opens an existing file or follows a link placed under the
        // chosen name.
        fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            const int code = errno;
            if (code == EEXIST) continue;
            error_ = FileFailure(targetPath, TFileAction::Create, code, SystemReason(code));
            return false;
        }
        // Set before the lock so that Discard can unlink the file when locking fails.
        path_ = path;
        // New, so the lock is free; only a file system without locks refuses.
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            const int code = errno;
            error_ = FileFailure(targetPath, TFileAction::Create, code, SystemReason(code));
            Discard();
            return false;
        }
        return true;
    }
    error_ = FileFailure(targetPath, TFileAction::Create, EEXIST, SystemReason(EEXIST));
    return false;
}

qint64 TPartialOutput::Size() const
{
    struct stat st{};
    // -1 when no file is open or fstat fails.
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? qint64(st.st_size) : -1;
}

bool TPartialOutput::Commit(const QString& targetPath, bool replace)
{
    if (fd_ < 0) return false;
    const QByteArray from = QFile::encodeName(path_);
    // When the name no longer leads to this file, the commit fails with ENOENT and only closes,
    // leaving whatever now has that name alone.
    if (!NameLeadsTo(fd_, from)) {
        error_ = FileFailure(targetPath, TFileAction::Write, ENOENT, SystemReason(ENOENT));
        Close();
        return false;
    }
    // On disk before it takes its name: after a power cut the name never leads
    // to an empty or partial MP3, nor has it replaced an MP3 that stood there.
    if (::fdatasync(fd_) != 0 && errno != EINVAL) {
        const int code = errno;
        error_ = FileFailure(targetPath, TFileAction::Write, code, SystemReason(code));
        Discard();
        return false;
    }
    const QByteArray to = QFile::encodeName(targetPath);
    // Plain rename replaces an existing target in one step; without replace an existing target
    // makes the commit fail.
    const bool renamed = replace ? ::rename(from.constData(), to.constData()) == 0 : RenameNoReplace(from, to);
    if (!renamed) {
        const int code = errno;
        error_ = FileFailure(targetPath, TFileAction::Write, code, SystemReason(code));
        Discard();
        return false;
    }
    Close();
    // With the path cleared and the descriptor closed, the destructor's Discard leaves the
    // committed MP3 alone.
    path_.clear();
    SyncFolder(QFile::encodeName(QFileInfo(targetPath).absolutePath()));
    return true;
}

void TPartialOutput::Discard()
{
    if (fd_ < 0) return;
    const QByteArray name = QFile::encodeName(path_);
    // A file put under the name by someone else stays; only the descriptor is closed.
    if (NameLeadsTo(fd_, name)) ::unlink(name.constData());
    Close();
    path_.clear();
}

void TPartialOutput::Close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

// ".<target name>.XXXXXX.quillmere-part", whatever the target was.
bool IsPartialName(const QString& name)
{
    if (!name.startsWith(QLatin1Char('.')) || !name.endsWith(kSuffix)) return false;
    const QStringView rest = QStringView(name).chopped(kSuffix.size());
    const qsizetype dot = rest.lastIndexOf(QLatin1Char('.'));
    // ".a.mp3.Ab3xYz.quillmere-part" passes: the last dot sits before "Ab3xYz" at a position above
    // 0; ".Ab3xYz.quillmere-part" has that dot at 0 and fails.
    return dot > 0 && IsRandomPart(rest.mid(dot + 1));
}

} // namespace

bool DeletePartialLeftover(const QString& path)
{
    if (!IsPartialName(QFileInfo(path).fileName())) return false;
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps a FIFO under a matching name from blocking the open.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const bool removed = RemoveAbandonedFile(fd, name);
    ::close(fd);
    return removed;
}

void TPartialOutput::RemoveLeftovers(const QString& targetPath)
{
    const QString folder = QFileInfo(targetPath).path();
    const QString prefix = PrefixFor(targetPath);
    // Compared as text: a name may hold the characters a wildcard gives meaning to.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : names) {
        // The length check rejects names of other targets whose name merely begins with this one's
        // prefix.
        if (entry.startsWith(prefix) && entry.size() == prefix.size() + kRandomLength + kSuffix.size())
            DeletePartialLeftover(folder + QLatin1Char('/') + entry);
    }
}
