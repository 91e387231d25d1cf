#include "extract/WavPlacement.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "core/SourceEntry.h"
#include "core/TempFileJournal.h"

namespace {

using TCreateResult = TOwnWavFile::TCreateResult;

// Other names a source's WAV may take in one folder when its own is taken by
// a file that is not ours.
constexpr int kOtherNames = 20;

bool IsPrivateFolder(const struct stat& st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

// A fresh private folder "<usual>-XXXXXX", named in the journal before it
// exists, so that a killed run's empty folder is swept like its files.
QString MakeUniqueFolder(const QString& usual)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString path = usual + QLatin1Char('-');
        for (int i = 0; i < 6; ++i)
            path += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))]);
        TTempFileJournal::Note(TTempKind::PrivateFolder, path);
        const QByteArray name = QFile::encodeName(path);
        if (::mkdir(name.constData(), 0700) == 0) return ::chmod(name.constData(), 0700) == 0 ? path : QString();
        if (errno != EEXIST) return {};
    }
    return {};
}

// A folder of ours that only we can enter, in a folder others may write into.
// The usual name is known in advance, so anyone could have put something
// there first: a file, a link to their own folder, a folder they can read.
// That is never used; a fresh folder with a name of its own is made instead,
// which goes again with the last WAV in it (*made).
QString PrivateFolderIn(const QString& shared, bool* made)
{
    const QString usual = QDir(shared).filePath(QStringLiteral("quillmere-%1").arg(::geteuid()));
    const QByteArray name = QFile::encodeName(usual);
    if (::mkdir(name.constData(), 0700) == 0) {
        // The umask may have taken more than we asked for, never less.
        if (::chmod(name.constData(), 0700) != 0) return {};
    } else if (errno != EEXIST) {
        return {};
    }
    struct stat st{};
    if (::lstat(name.constData(), &st) == 0 && IsPrivateFolder(st)) return usual;
    *made = true;
    return MakeUniqueFolder(usual);
}

// The temporary folder, or one like it (anyone may create files there, only
// their owner may remove them). A WAV goes into a folder of our own there;
// our folder would only get in the way in a user's own folder, shared or not.
bool IsSharedTemporaryFolder(const QString& folder)
{
    struct stat st{}, temp{};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0) return false;
    if ((st.st_mode & S_IWOTH) && (st.st_mode & S_ISVTX)) return true;
    return ::stat(QFile::encodeName(QDir::tempPath()).constData(), &temp) == 0 && temp.st_dev == st.st_dev &&
           temp.st_ino == st.st_ino;
}

bool IsCacheFolder(const QString& folder)
{
    const QString cache = WavCacheFolder();
    return !cache.isEmpty() && QDir::cleanPath(folder) == QDir::cleanPath(cache);
}

// The folder the WAV goes into for a fallback folder, made when missing;
// empty when it cannot be had. *made: a folder made for this WAV alone.
QString UsableFolder(const QString& folder, bool* made)
{
    if (folder.isEmpty()) return {};
    if (IsCacheFolder(folder)) {
        // Ours alone: it holds the decoded sound of sources that may be private.
        const QString path = QDir::cleanPath(folder);
        if (!QDir().mkpath(QFileInfo(path).path())) return {};
        const QByteArray name = QFile::encodeName(path);
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return {};
        // Made before this rule by an earlier version, or under a wide umask.
        struct stat st{};
        if (::stat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
        if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700) ::chmod(name.constData(), 0700);
        return folder;
    }
    if (!QDir().mkpath(folder)) return {};
    return IsSharedTemporaryFolder(folder) ? PrivateFolderIn(folder, made) : folder;
}

// Someone else's file stands at the path (a user's leftover in a shared
// folder, a file planted to block the name).
bool TakenByAnotherUser(const QString& path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_uid != ::geteuid();
}

// A name held by another user's run counts as taken: a stranger cannot stop this conversion.
TCreateResult OwnOrTaken(TCreateResult result, const QString& path)
{
    return result == TCreateResult::InUse && TakenByAnotherUser(path) ? TCreateResult::Exists : result;
}

// Creates the WAV in the folder under the name, or under one of the names
// after it (".name.hash.wav", then ".name.hash-2.wav"...) while a file that
// is not ours holds it. Stops at a name a run of ours is writing (InUse) and
// at a folder that takes no file (Failed).
TCreateResult CreateUnderOtherName(TOwnWavFile& file, const QString& folder, const QString& name)
{
    TCreateResult result = TCreateResult::Exists;
    for (int n = 1; n <= kOtherNames && result == TCreateResult::Exists; ++n) {
        const QString path = QDir(folder).filePath(n == 1 ? name : name.chopped(4) + QStringLiteral("-%1.wav").arg(n));
        result = OwnOrTaken(file.Create(path), path);
    }
    return result;
}

} // namespace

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

QStringList WavFallbackFolders(const QString& wavPath, const QString& mp3Folder)
{
    const QString sourceFolder = QFileInfo(wavPath).absolutePath() + QLatin1Char('/');
    QStringList folders;
    if (!mp3Folder.isEmpty() && QDir::cleanPath(mp3Folder) != QDir::cleanPath(sourceFolder)) folders << mp3Folder;
    folders << WavCacheFolder() << QDir::tempPath();
    return folders;
}

QString WavCacheFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return cache.isEmpty() ? QString() : cache + QStringLiteral("/quillmere/");
}

TOwnWavFile::TCreateResult CreateFallbackWav(TOwnWavFile& file, const QString& sourcePath, const QString& wavPath,
                                             const QStringList& folders)
{
    const QString name = FallbackWavName(sourcePath, wavPath);
    TCreateResult result = TCreateResult::Failed;
    for (const QString& fallback : folders) {
        bool made = false;
        const QString folder = UsableFolder(fallback, &made);
        if (folder.isEmpty()) continue;
        result = CreateUnderOtherName(file, folder, name);
        if (result == TCreateResult::Created) {
            if (made) file.RemoveFolderWhenDiscarded();
            return result;
        }
        // A folder made for this WAV goes again when no name in it could be had.
        if (made) ::rmdir(QFile::encodeName(folder).constData());
        if (result == TCreateResult::InUse) return result;
    }
    return result;
}

bool IsUnderItsWavName(const QString& sourcePath) { return WavPathFor(sourcePath) == sourcePath; }

bool RemoveLeftoverSourceWav(const QString& sourcePath)
{
    return !IsUnderItsWavName(sourcePath) && DeleteOwnTemporaryWav(WavPathFor(sourcePath));
}

TOwnWavFile::TCreateResult CreateSourceWav(TOwnWavFile& file, const QString& sourcePath, const QString& mp3Folder,
                                           int* error)
{
    *error = 0;
    const QString wavPath = WavPathFor(sourcePath);
    // Its usual name beside the source; a leftover of ours there goes first.
    TCreateResult result = OwnOrTaken(file.Create(wavPath), wavPath);
    if (result == TCreateResult::Created || result == TCreateResult::InUse) return result;
    if (result == TCreateResult::Failed) *error = file.ErrorCode();
    // Taken by a file that is not ours: the name every run of ours gives this
    // source's WAV in its own folder, so that two runs still meet there.
    if (result == TCreateResult::Exists) {
        result = CreateUnderOtherName(file, QFileInfo(wavPath).absolutePath(), FallbackWavName(sourcePath, wavPath));
        if (result == TCreateResult::Created || result == TCreateResult::InUse) return result;
        if (result == TCreateResult::Failed) *error = file.ErrorCode();
    }
    // A folder that cannot take a file sends the WAV elsewhere, and so do
    // names that are all taken. A name too long or a full disk would fail
    // there too.
    const int code = *error;
    if (result == TCreateResult::Failed && code != EACCES && code != EROFS && code != EPERM) return result;
    const TCreateResult elsewhere = CreateFallbackWav(file, sourcePath, wavPath, WavFallbackFolders(wavPath, mp3Folder));
    if (elsewhere == TCreateResult::Created || elsewhere == TCreateResult::InUse) return elsewhere;
    // Said of the source's own folder, where the user looks for it.
    return result;
}
