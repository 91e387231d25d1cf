/*
 * Deletes what the journals of ended runs list, each kind of entry by its own check, and counts
 * what went. TTempFileJournal::SweepEnded hands every entry to a callback: WAVs and partial MP3s
 * go to their own modules, settings copies are deleted here, and private folders are only
 * collected. The folders are removed after the sweep, because rmdir succeeds only on an empty
 * folder.
 */
#include "conversion/LeftoverSweep.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FileQueries.h"
#include "core/TempFileJournal.h"
#include "encode/PartialOutput.h"
#include "extract/TemporaryWav.h"

namespace {

// ".quillmere.ini.k3j9x2": the copy a save writes before it takes the file's place.
bool DeleteSettingsCopy(const QString& path)
{
    static const QRegularExpression shape(QStringLiteral("^\\..+\\.[0-9a-z]+$"));
    // The name must start with a dot and end in a dot followed by lowercase letters or digits:
    // ".a.ini.x7" passes, "a.ini" does not.
    if (!shape.match(QFileInfo(path).fileName()).hasMatch()) return false;
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps it from waiting on a
    // FIFO; the checks below look at the opened object itself.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && NameLeadsTo(fd, name);
    if (ours) ::unlink(name.constData());
    ::close(fd);
    return ours;
}

// "quillmere-<uid>-k3j9x2": a run's own folder for WAVs; it goes only when empty and ours.
bool DeleteEmptyPrivateFolder(const QString& path)
{
    static const QRegularExpression shape(QStringLiteral("^quillmere-[0-9]+-[0-9A-Za-z]{6}$"));
    if (!shape.match(QFileInfo(path).fileName()).hasMatch()) return false;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // lstat, so a link to a folder does not count as a folder, and only a folder of the effective
    // user is tried.
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return ::rmdir(name.constData()) == 0;
}

} // namespace

int RemoveLeftoversOfEndedRuns(const QString& journalFolder)
{
    int removed = 0;
    QStringList folders;   // emptied first by the files in them
    TTempFileJournal::SweepEnded(journalFolder, [&removed, &folders](const TTempEntry& entry) {
        bool gone = false;
        switch (entry.Kind) {
        case TTempKind::Wav: gone = DeleteOwnTemporaryWav(entry.Path); break;
        case TTempKind::PartialMp3: gone = DeletePartialLeftover(entry.Path); break;
        case TTempKind::SettingsCopy: gone = DeleteSettingsCopy(entry.Path); break;
        case TTempKind::PrivateFolder: folders << entry.Path; break;
        }
        removed += gone ? 1 : 0;
    });
    for (const QString& folder : folders) removed += DeleteEmptyPrivateFolder(folder) ? 1 : 0;
    return removed;
}
