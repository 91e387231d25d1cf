/*
 * Keeps one journal file per running process and sweeps the journals of processes that are gone.
 * The constructor creates a uniquely named file, takes an exclusive lock on it and publishes its
 * descriptor in a process-wide atomic, so the static Note can append to it from any thread. The
 * destructor withdraws and deletes it. At a later start, EndedJournals lists the journals whose
 * lock can be taken, meaning their owner is gone. ReadJournal parses their lines and DropJournal
 * unlinks them, in the order SweepEnded calls them.
 */
#include "core/TempFileJournal.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FileQueries.h"

namespace {

// Prefix and suffix form the pattern EndedJournals lists; mkostemps fills the six X's placed
// between them.
const QString kPrefix = QStringLiteral(".quillmere-run-");
const QString kSuffix = QStringLiteral(".journal");

// The journal Note writes to; read from whatever thread creates a file.
std::atomic<int> currentFd{-1};

} // namespace

TTempFileJournal::TTempFileJournal(const QString& folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder)) return;
    QByteArray name = QFile::encodeName(QDir(folder).filePath(kPrefix + QStringLiteral("XXXXXX") + kSuffix));
    // The suffix length tells mkostemps where the X's end, so ".journal" (8 characters) stays
    // after the random part.
    const int fd = ::mkostemps(&name[0], int(kSuffix.size()), O_CLOEXEC | O_APPEND);
    if (fd < 0) return;
    // An unlocked journal would look ended to any sweep, so without the lock the file is removed
    // and notes are dropped.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::unlink(name.constData());
        ::close(fd);
        return;
    }
    fd_ = fd;
    path_ = QFile::decodeName(name);
    // The most recently opened journal is the one Note writes to.
    currentFd.store(fd_);
}

TTempFileJournal::~TTempFileJournal()
{
    if (fd_ < 0) return;
    int expected = fd_;
    // Clears the shared descriptor only if it still holds this journal's, leaving a newer journal
    // published.
    currentFd.compare_exchange_strong(expected, -1);
    ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
}

void TTempFileJournal::Note(TTempKind kind, const QString& path)
{
    const int fd = currentFd.load();
    if (fd < 0) return;
    // Percent-encoded bytes: a name may hold a newline or bytes that are not UTF-8.
    const QByteArray line = QByteArray(1, char(kind)) + ' ' + QFile::encodeName(path).toPercentEncoding() + '\n';
    WriteAll(fd, line);   // O_APPEND: each note lands whole at the end
}

QList<TTempEntry> TTempFileJournal::ReadJournal(const QString& journalPath)
{
    QList<TTempEntry> entries;
    QFile file(journalPath);
    if (!file.open(QIODevice::ReadOnly)) return entries;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.size() < 3 || line.at(1) != ' ') continue;   // the last line, or one cut by a full disk
        const char kind = line.at(0);
        if (kind != char(TTempKind::Wav) && kind != char(TTempKind::PartialMp3) &&
            kind != char(TTempKind::SettingsCopy) && kind != char(TTempKind::PrivateFolder))
            continue;
        const QString path = QFile::decodeName(QByteArray::fromPercentEncoding(line.mid(2)));
        // Entries with relative paths are skipped, so a sweep never resolves one against its own
        // working directory.
        if (QDir::isAbsolutePath(path)) entries.append({TTempKind(kind), path});
    }
    return entries;
}

QStringList TTempFileJournal::EndedJournals(const QString& folder)
{
    QStringList ended;
    const QStringList names = QDir(folder).entryList({kPrefix + QLatin1Char('*') + kSuffix},
                                                     QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString path = QDir(folder).filePath(name);
        // O_NOFOLLOW makes a symlink under a journal's name fail to open, and O_NONBLOCK keeps a
        // fifo from blocking the open.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        // Only our own user's journals: another user's names files we may not touch.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ended << path;
        ::close(fd);
    }
    return ended;
}

void TTempFileJournal::DropJournal(const QString& journalPath)
{
    ::unlink(QFile::encodeName(journalPath).constData());
}
