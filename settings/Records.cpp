/*
 * Writes the program's two records, the list file of paths handed to the encoder and the last
 * folder in the settings file, either at once or through TRecordWriter. The writer's one thread
 * takes the latest pending state under mutex_ and writes it with the lock released. Both writes
 * skip the disk when nothing would change: the list file by comparing bytes, the settings file by
 * a remembered file stamp. Each settings change holds its TProfileChange for the whole read,
 * compare and save.
 */
#include "settings/Records.h"

#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/Exception.h"
#include "core/FileQueries.h"
#include "settings/AtomicFile.h"
#include "settings/Profile.h"
#include "settings/SettingsStore.h"

namespace {

void WriteListFile(const QString& listFile, const QStringList& paths)
{
    QByteArray data;
    // Every path ends in CRLF, the last one too: paths "a" and "b" give the bytes a\r\nb\r\n, and
    // an empty list gives an empty file.
    for (const QString& path : paths) data += path.toUtf8() + "\r\n";
    QFile current(listFile);
    // An identical file is left alone, so a repeated batch costs a read rather than an atomic
    // replace; an unreadable file is simply written.
    if (current.open(QIODevice::ReadOnly) && current.readAll() == data) return;
    QString reason;
    if (!WriteFileAtomically(listFile, data, &reason))
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(listFile, reason));
}

} // namespace

void WriteEncodeListFile(const QStringList& paths) { WriteListFile(ListFileName(), paths); }

namespace {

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
    const TFileStamp now = FileStampOf(file);
    std::lock_guard lock(recorded.Mutex);
    // A stamp that is not valid never matches, so the profile is then read and compared in full.
    return now.IsValid() && recorded.File == file && recorded.Folder == folder && recorded.Stamp == now;
}

void RememberRecorded(const QString& file, const QString& folder)
{
    const TFileStamp now = FileStampOf(file);
    std::lock_guard lock(recorded.Mutex);
    recorded.File = file;
    recorded.Folder = folder;
    recorded.Stamp = now;
}

} // namespace

void EraseListSection()
{
    TProfileChange change(SettingsFileName());
    if (!QFileInfo::exists(SettingsFileName())) return;
    if (!change->HasSection(QStringLiteral("Files"))) return;
    change->EraseSection(QStringLiteral("Files"));
    change.Save();
}

namespace {

void WriteLastOpenDir(const QString& file, const QString& folder)
{
    TProfileChange change(file);
    // Checked only once the change lock is held, so no other profile change in this process can
    // save between this check and the write below.
    if (AlreadyRecorded(file, folder)) return;
    TProfile& profile = change.Profile();
    const bool stale = profile.HasSection(QStringLiteral("Files"));
    if (stale || !profile.HasKey(QStringLiteral("System"), QStringLiteral("LastOpenDir")) ||
        profile.ReadString(QStringLiteral("System"), QStringLiteral("LastOpenDir"), QString()) != folder) {
        profile.EraseSection(QStringLiteral("Files"));
        profile.WriteString(QStringLiteral("System"), QStringLiteral("LastOpenDir"), folder);
        change.Save();
    }
    // Stamped after the save, so the next call finds the file as this one left it; when Save
    // throws, this is skipped and the next call reads again.
    RememberRecorded(file, folder);
}

// Both records, with what could not be written.
QStringList WriteRecords(const TRecordWriter::TState& state)
{
    QStringList notSaved;
    try {
        WriteListFile(state.ListFile, state.Paths);
    } catch (const Exception& e) {
        notSaved << e.Message();
    }
    // A failed list file does not stop the settings write; each failure adds its own text.
    try {
        WriteLastOpenDir(state.SettingsFile, state.Folder);
    } catch (const Exception& e) {
        notSaved << e.Message();
    }
    return notSaved;
}

} // namespace

void RecordLastOpenDir(TProgramSettings& program, const QString& folder)
{
    program.LastOpenDir = folder;
    WriteLastOpenDir(SettingsFileName(), folder);
}

QStringList RecordFilesHandedToEncoder(TProgramSettings& program, const QStringList& paths, const QString& folder)
{
    // With records off nothing changes, not even LastOpenDir in program.
    if (!program.KeepRecords) return {};
    program.LastOpenDir = folder;
    return WriteRecords({paths, folder, ListFileName(), SettingsFileName()});
}

TRecordWriter::TRecordWriter()
{
    try {
        thread_ = std::thread([this] { WriteUntilQuit(); });
    } catch (const std::system_error&) {
        // No thread to be had (a limit on processes): each record is written as it comes.
    }
}

TRecordWriter::~TRecordWriter()
{
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so the worker cannot test its predicate between the store and the
        // notify and miss the wake-up; it writes any pending state before returning, and join
        // waits for that.
        quitting_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void TRecordWriter::Record(TProgramSettings& program, const QStringList& paths, const QString& folder)
{
    if (!program.KeepRecords) return;
    program.LastOpenDir = folder;
    TState state{paths, folder, ListFileName(), SettingsFileName()};
    if (!thread_.joinable()) return WriteNow(state);
    {
        std::lock_guard lock(mutex_);
        // An unwritten older state is dropped: three calls before the worker wakes give one write,
        // of the third.
        pending_ = std::move(state);
    }
    wake_.notify_all();
}

void TRecordWriter::WriteNow(const TState& state)
{
    if (BeforeWrite) BeforeWrite();
    const QStringList notSaved = WriteRecords(state);
    {
        std::lock_guard lock(mutex_);
        notSaved_ << notSaved;
        ++writes_;
    }
    if (!notSaved.isEmpty() && OnNotSaved) OnNotSaved();
}

void TRecordWriter::Flush()
{
    std::unique_lock lock(mutex_);
    // Without a worker pending_ is never set, so this returns at once; WriteNow has already
    // written.
    settled_.wait(lock, [this] { return !pending_ && !writing_; });
}

QStringList TRecordWriter::TakeNotSaved()
{
    std::lock_guard lock(mutex_);
    return std::exchange(notSaved_, {});
}

int TRecordWriter::WritesDone() const
{
    std::lock_guard lock(mutex_);
    return writes_;
}

void TRecordWriter::WriteUntilQuit()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || quitting_; });
        // Quitting, the last state is still written.
        if (!pending_) return;
        const TState state = std::move(*pending_);
        pending_.reset();
        writing_ = true;
        // Unlocked during the write so Record can queue the next state; writing_ keeps Flush
        // waiting meanwhile.
        lock.unlock();
        if (BeforeWrite) BeforeWrite();
        const QStringList notSaved = WriteRecords(state);
        lock.lock();
        notSaved_ << notSaved;
        writing_ = false;
        ++writes_;
        // OnNotSaved runs with mutex_ held, so it must not call TakeNotSaved or WritesDone on this
        // writer, which lock the same non-recursive mutex.
        if (!notSaved.isEmpty() && OnNotSaved) OnNotSaved();
        // When a newer state arrived during the write, Flush stays asleep and the loop writes that
        // state first.
        if (!pending_) settled_.notify_all();
    }
}

QString LastAddedFolder()
{
    if (!QFileInfo::exists(SettingsFileName())) return QString();
    return TProfile(SettingsFileName()).ReadString(QStringLiteral("System"), QStringLiteral("LastAddedDir"), QString());
}

bool RecordLastAddedFolder(const QString& folder)
{
    TProfileChange change(SettingsFileName());
    if (LastAddedFolder() == folder) return true;
    try {
        change->WriteString(QStringLiteral("System"), QStringLiteral("LastAddedDir"), folder);
        change.Save();
    } catch (const Exception&) {
        return false;
    }
    return true;
}
