#include "settings/Records.h"

#include <QFile>
#include <QFileInfo>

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
    TProfile profile(SettingsFileName());
    const bool stale = profile.HasSection(QStringLiteral("Files"));
    if (!stale && profile.HasKey(QStringLiteral("System"), QStringLiteral("LastOpenDir")) &&
        profile.ReadString(QStringLiteral("System"), QStringLiteral("LastOpenDir"), QString()) == folder)
        return;
    profile.EraseSection(QStringLiteral("Files"));
    profile.WriteString(QStringLiteral("System"), QStringLiteral("LastOpenDir"), folder);
    profile.Save();
}

QStringList RecordFilesHandedToEncoder(TProgramSettings& program, const QStringList& paths, const QString& folder)
{
    QStringList notSaved;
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
