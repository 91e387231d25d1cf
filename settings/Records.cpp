#include "settings/Records.h"

#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <sys/stat.h>

#include "core/Exception.h"
#include "settings/AtomicFile.h"
#include "settings/Profile.h"
#include "settings/SettingsStore.h"

void WriteEncodeListFile(const QStringList& paths)
{
    const QString listFile = ListFileName();
    QByteArray data;
    for (const QString& path : paths) data += path.toUtf8() + "\r\n";
    QFile current(listFile);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == data) return;
    QString reason;
    if (!WriteFileAtomically(listFile, data, &reason))
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(listFile, reason));
}

namespace {

// Which file stands at a path, and its size and time: a file replaced or
// edited since gets another stamp.
struct TFileStamp {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = -1;
    timespec Modified{};
    bool operator==(const TFileStamp& o) const
    {
        return Device == o.Device && Inode == o.Inode && Size == o.Size && Modified.tv_sec == o.Modified.tv_sec &&
               Modified.tv_nsec == o.Modified.tv_nsec;
    }
};

TFileStamp StampOf(const QString& path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// A batch records the same folder for every source: the settings file as it
// was when it last held that folder and no list section, so that it is not
// read again while nothing has touched it.
struct TRecorded {
    std::mutex Mutex;
    QString File;
    QString Folder;
    TFileStamp Stamp;
} recorded;

bool AlreadyRecorded(const QString& file, const QString& folder)
{
    const TFileStamp now = StampOf(file);
    std::lock_guard lock(recorded.Mutex);
    return now.Size >= 0 && recorded.File == file && recorded.Folder == folder && recorded.Stamp == now;
}

void RememberRecorded(const QString& file, const QString& folder)
{
    const TFileStamp now = StampOf(file);
    std::lock_guard lock(recorded.Mutex);
    recorded.File = file;
    recorded.Folder = folder;
    recorded.Stamp = now;
}

} // namespace

void EraseListSection()
{
    if (!QFileInfo::exists(SettingsFileName())) return;
    TProfile profile(SettingsFileName());
    if (!profile.HasSection(QStringLiteral("Files"))) return;
    profile.EraseSection(QStringLiteral("Files"));
    profile.Save();
}

void RecordLastOpenDir(TProgramSettings& program, const QString& folder)
{
    program.LastOpenDir = folder;
    const QString file = SettingsFileName();
    if (AlreadyRecorded(file, folder)) return;
    TProfile profile(file);
    const bool stale = profile.HasSection(QStringLiteral("Files"));
    if (stale || !profile.HasKey(QStringLiteral("System"), QStringLiteral("LastOpenDir")) ||
        profile.ReadString(QStringLiteral("System"), QStringLiteral("LastOpenDir"), QString()) != folder) {
        profile.EraseSection(QStringLiteral("Files"));
        profile.WriteString(QStringLiteral("System"), QStringLiteral("LastOpenDir"), folder);
        profile.Save();
    }
    RememberRecorded(file, folder);
}

QStringList RecordFilesHandedToEncoder(TProgramSettings& program, const QStringList& paths, const QString& folder)
{
    QStringList notSaved;
    if (!program.KeepRecords) return notSaved;
    try {
        WriteEncodeListFile(paths);
    } catch (const Exception& e) {
        notSaved << e.Message();
    }
    try {
        RecordLastOpenDir(program, folder);
    } catch (const Exception& e) {
        notSaved << e.Message();
    }
    return notSaved;
}

QString LastAddedFolder()
{
    if (!QFileInfo::exists(SettingsFileName())) return QString();
    return TProfile(SettingsFileName()).ReadString(QStringLiteral("System"), QStringLiteral("LastAddedDir"), QString());
}

bool RecordLastAddedFolder(const QString& folder)
{
    if (LastAddedFolder() == folder) return true;
    try {
        TProfile profile(SettingsFileName());
        profile.WriteString(QStringLiteral("System"), QStringLiteral("LastAddedDir"), folder);
        profile.Save();
    } catch (const Exception&) {
        return false;
    }
    return true;
}
