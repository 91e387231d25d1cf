#include "core/SourceEntry.h"

#include <QFile>
#include <sys/stat.h>

#include "core/FileQueries.h"

TFileStamp FileStampOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    TFileStamp stamp;
    stamp.Size = qint64(st.st_size);
    stamp.ModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.Inode = quint64(st.st_ino);
    stamp.Device = quint64(st.st_dev);
    return stamp;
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
