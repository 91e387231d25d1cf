#pragma once
// The file the encoder writes while it runs: a hidden name of its own beside
// the MP3 it is meant to become, so that the user's MP3 is never touched
// before an encode has finished and been checked. While the object holds it,
// the file is locked; the next run removes one that a killed run left behind
// (its lock died with it), and never any other file.

#include <QString>

#include "core/Failure.h"

class TPartialOutput {
public:
    TPartialOutput() = default;
    ~TPartialOutput();   // removes a file that was not committed
    TPartialOutput(const TPartialOutput&) = delete;
    TPartialOutput& operator=(const TPartialOutput&) = delete;

    // Creates the file beside the target. False with the reason in Failure().
    bool Create(const QString& targetPath);
    bool IsOpen() const { return fd_ >= 0; }
    const QString& Path() const { return path_; }
    // Bytes the encoder has written so far.
    qint64 Size() const;

    // Gives the file the target's name, and no other: the name is the
    // planner's. What stands there is replaced only when replace is set; a
    // file that appeared there meanwhile (another process may have written
    // it) stays, and the commit fails. False with Failure() set on failure
    // (the file is then removed).
    bool Commit(const QString& targetPath, bool replace);
    // Removes the file (only while its name still leads to it).
    void Discard();
    const TFailure& Failure() const { return error_; }

    // Removes what killed runs left for this target; files in use stay.
    static void RemoveLeftovers(const QString& targetPath);

private:
    void Close();
    int fd_ = -1;
    QString path_;
    TFailure error_;
};

// Removes the file at the path when it is one a killed run left: a partial
// output's name, a regular file of this user, and nobody holds its lock.
bool DeletePartialLeftover(const QString& path);

// "a.mp3" with n = 2 gives "a (2).mp3".
QString NumberedPath(const QString& path, int n);
