#include "extract/WavPlacement.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString FallbackWavName(const QString& sourcePath, const QString& wavPath)
{
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(QFileInfo(sourcePath).absoluteFilePath()),
                                                     QCryptographicHash::Sha1)
                                .toHex()
                                .left(8);
    // Room for the dot, the hash and ".wav" within a file name's 255 bytes.
    QString base = QFileInfo(wavPath).completeBaseName();
    while (QFile::encodeName(base).size() > 200) base.chop(1);
    return QLatin1Char('.') + base + QLatin1Char('.') + QString::fromLatin1(hash) + QStringLiteral(".wav");
}

QString WavCacheFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return cache.isEmpty() ? QString() : cache + QStringLiteral("/quillmere/");
}

TOwnWavFile::TCreateResult CreateFallbackWav(TOwnWavFile& file, const QString& sourcePath, const QString& wavPath,
                                             const QStringList& folders)
{
    using TCreateResult = TOwnWavFile::TCreateResult;
    const QString name = FallbackWavName(sourcePath, wavPath);
    TCreateResult result = TCreateResult::Failed;
    for (const QString& folder : folders) {
        if (folder.isEmpty() || !QDir().mkpath(folder)) continue;
        result = file.Create(QDir(folder).filePath(name));
        if (result == TCreateResult::InUse || result == TCreateResult::Created) return result;
    }
    return result;
}
