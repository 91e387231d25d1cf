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
    if (!shape.match(QFileInfo(path).fileName()).hasMatch()) return false;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && NameLeadsTo(fd, name);
    if (ours) ::unlink(name.constData());
    ::close(fd);
    return ours;
}

} // namespace

int RemoveLeftoversOfEndedRuns(const QString& journalFolder)
{
    int removed = 0;
    TTempFileJournal::SweepEnded(journalFolder, [&removed](const TTempEntry& entry) {
        bool gone = false;
        switch (entry.Kind) {
        case TTempKind::Wav: gone = DeleteOwnTemporaryWav(entry.Path); break;
        case TTempKind::PartialMp3: gone = DeletePartialLeftover(entry.Path); break;
        case TTempKind::SettingsCopy: gone = DeleteSettingsCopy(entry.Path); break;
        }
        removed += gone ? 1 : 0;
    });
    return removed;
}
