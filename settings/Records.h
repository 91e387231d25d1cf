#pragma once
// The records the program keeps of its work, which it never reads back: the
// list file names the files last handed to the encoder, and the settings file
// keeps the folder they came from (System, LastOpenDir) and loses its old list
// section (Files). Written in this one place, and a file only when it changes.

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

struct TProgramSettings;

// Writes both records; what could not be written, one text per file.
QStringList RecordFilesHandedToEncoder(TProgramSettings& program, const QStringList& paths, const QString& folder);

// Writes the records of a batch on a thread of its own, so that a slow disk
// (each write is an atomic replace with fsync) never holds up the window. One
// write at a time; what is recorded while one runs is coalesced, the last
// state winning. Destroying the writer writes what is still pending.
class TRecordWriter {
public:
    TRecordWriter();
    ~TRecordWriter();
    TRecordWriter(const TRecordWriter&) = delete;
    TRecordWriter& operator=(const TRecordWriter&) = delete;

    // As RecordFilesHandedToEncoder, written later; LastOpenDir is set in program at once.
    void Record(TProgramSettings& program, const QStringList& paths, const QString& folder);
    // Returns once everything recorded so far is on disk (or could not be written).
    void Flush();
    // Writes made so far, each list file and settings file together.
    int WritesDone() const;

    // What could not be written since the last call, one text per failed write
    // of a file, as RecordFilesHandedToEncoder words it.
    QStringList TakeNotSaved();
    // Called on the writer's thread when a record could not be written.
    std::function<void()> OnNotSaved;
    // Called on the writer's thread before each write (tests hold writes back with it).
    std::function<void()> BeforeWrite;

    // What one write puts on disk; the files are named when it is recorded.
    struct TState {
        QStringList Paths;
        QString Folder;
        QString ListFile;
        QString SettingsFile;
    };

private:
    void WriteUntilQuit();
    // Without a writer thread: here and now.
    void WriteNow(const TState& state);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable settled_;
    std::optional<TState> pending_;
    bool writing_ = false;
    bool quitting_ = false;
    int writes_ = 0;
    QStringList notSaved_;
    std::thread thread_;   // last: starts once the rest is made
};

// The list file alone, replaced whole. Throws Exception naming the file.
void WriteEncodeListFile(const QStringList& paths);
// The settings file's old list section erased, when it has one. Throws Exception naming the file.
void EraseListSection();
// The settings file's part: LastOpenDir set, the Files section erased.
// Throws Exception naming the file.
void RecordLastOpenDir(TProgramSettings& program, const QString& folder);

// The folder the open dialog starts in: the one the user last added files from
// (System, LastAddedDir), apart from LastOpenDir. Empty when none is kept.
QString LastAddedFolder();
// Written only when it changed; false when the settings file could not be written.
bool RecordLastAddedFolder(const QString& folder);
