#include "core/SourceEntry.h"

#include "core/FileQueries.h"

bool IsAsProbed(const TSourceEntry& entry)
{
    return entry.ProbedStamp.IsValid() && FileStampOf(entry.SourcePath) == entry.ProbedStamp;
}

TFileItem TFileItem::FromPath(const QString& path)
{
    TFileItem item;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    item.Name = path.mid(slash + 1);
    item.Folder = path.left(slash + 1);
    item.Size = GetFileSize64(path);
    item.Date = GetFileDateTime(path);
    return item;
}

QString ExtractFileExt(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot > path.lastIndexOf(QLatin1Char('/')) ? path.mid(dot) : QString();
}

QString WavPathFor(const QString& sourcePath)
{
    // A WAV source keeps its own name in any letter case, as on a file system
    // that ignores case: its extraction then refuses to touch it.
    const QString ext = ExtractFileExt(sourcePath);
    if (ext.compare(QLatin1String(".wav"), Qt::CaseInsensitive) == 0) return sourcePath;
    return sourcePath.chopped(ext.size()) + QStringLiteral(".wav");
}
