#pragma once
// The queued sources and the display data of a listed file.

#include <QList>
#include <QString>
#include <memory>

struct TSourceEntry {
    QString SourcePath;
    QString WavPath;     // SourcePath with its extension replaced by ".wav"
    qint64 Duration = 0; // 100-ns units
};

struct TFileItem {
    QString Name;
    QString Folder;      // ends with '/'
    qint64 Size = -1;
    double Date = 0;     // local date-time, days

    static TFileItem FromPath(const QString& path);
};

using TSourceList = QList<std::shared_ptr<TSourceEntry>>;
