#pragma once
// One queued source, and the display data of a listed file.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

struct TSourceEntry {
    QString SourcePath;
    QString WavPath;     // SourcePath with its extension replaced by ".wav"
    qint64 Duration = 0; // 100-ns units
    // Where its MP3 goes below an output folder: "" or a relative path ending
    // in '/'. Beside the source the MP3 goes to the source's own folder.
    QString OutputSubfolder = {};
};

struct TFileItem {
    QString Name;
    QString Folder;      // ends with '/'
    qint64 Size = -1;
    QDateTime Date;      // last modified, local

    // Throws Exception when the file's date cannot be read (the file vanished).
    static TFileItem FromPath(const QString& path);
};

using TSourceList = QList<std::shared_ptr<TSourceEntry>>;

// The extension with its dot, as the path spells it ("" when there is none).
QString ExtractFileExt(const QString& path);
// The path with its extension replaced by ".wav", or ".wav" appended; a path
// whose extension is ".wav" in any letter case names itself.
QString WavPathFor(const QString& sourcePath);
