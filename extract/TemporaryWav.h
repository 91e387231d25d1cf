#pragma once
// The temporary WAV file an extraction writes and the encoder reads, and how a
// run tells its own leftovers from every other file. A file is ours when it
// carries our mark (see WavHeader.h); it is in use while some live process
// holds its lock. The kernel drops a lock when its process dies, however it
// ends, so a marked file nobody holds is a leftover the next run may remove.

#include <QString>

// Something (file, folder, symlink, dangling or not) stands at the path.
bool PathExists(const QString& path);

// A regular file (symlinks not followed) that starts with our mark.
bool IsOwnTemporaryWav(const QString& path);
// Our mark, and a live process (this one or another) holds the file's lock:
// it is being written or encoded and must be left alone.
bool IsTemporaryWavInUse(const QString& path);
// Deletes the file at the path only if it carries our mark, belongs to this
// user and nobody holds its lock (a leftover of a run that ended); true when
// it was deleted. Another user's leftover in a shared folder stays.
bool DeleteOwnTemporaryWav(const QString& path);

// Created exclusively (never through a symlink, never over an existing file),
// readable by this user only, and marked at once, so that it is known as ours even when the program dies
// before the first sample. Locked for as long as the object holds it open, so
// that no other run takes it for a leftover.
class TOwnWavFile {
public:
    enum class TCreateResult { Created, Exists, InUse, Failed };

    TOwnWavFile() = default;
    ~TOwnWavFile();   // closes; the file stays
    TOwnWavFile(TOwnWavFile&& other) noexcept;
    TOwnWavFile& operator=(TOwnWavFile&& other) noexcept;
    TOwnWavFile(const TOwnWavFile&) = delete;
    TOwnWavFile& operator=(const TOwnWavFile&) = delete;

    // A leftover of ours at the path is removed first; InUse when another
    // process holds the one there, Exists when a file that is not ours stands there.
    TCreateResult Create(const QString& path);
    int Descriptor() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    const QString& Path() const { return path_; }
    // Rewrites the size fields for the samples on disk (cutting a partial
    // frame). The file stays open and locked. Safe to call once nothing
    // writes to it any more.
    bool Finalize();
    // Rewrites the size fields, then closes (and unlocks).
    bool FinalizeAndClose();
    // Removes the file (only while its name still leads to it) and closes.
    // The folder made for it goes with it once empty (see RemoveFolderWhenDiscarded).
    void Discard();
    // The file's folder was made for this run's WAVs alone: Discard removes it
    // too when nothing else is left in it.
    void RemoveFolderWhenDiscarded() { removeFolder_ = true; }
    // Closes and unlocks; the file stays, as a leftover the next run removes.
    void Close();
    // Why Create failed, as the user is told: the file, then the system's reason.
    QString ErrorText() const { return error_; }
    // The system's error of the failed Create (0 when it did not fail).
    int ErrorCode() const { return errorCode_; }

private:
    int fd_ = -1;
    QString path_;
    QString error_;
    int errorCode_ = 0;
    bool removeFolder_ = false;
};

// Fixes the size fields of an own WAV file from its length; false when the
// file does not carry our mark or cannot be written.
bool FinalizeWavDescriptor(int fd);
