#pragma once
// Small file queries and the texts a list shows for a file.

#include <QDateTime>
#include <QString>
#include <optional>

#include "core/Failure.h"

// The name still leads to the open file (a rename or a new file there since
// would make it lead elsewhere); the name is not followed if it is a link.
bool NameLeadsTo(int fd, const QByteArray& name);

// Writes every byte, going on after a signal; false with errno set (ENOSPC
// for a device that takes nothing more).
bool WriteAll(int fd, const QByteArray& bytes);

// What tells a file that changed since it was looked at: size, modification time and inode.
struct TFileStamp {
    qint64 Size = -1;
    qint64 ModifiedNs = 0;
    quint64 Inode = 0;
    quint64 Device = 0;

    bool IsValid() const { return Size >= 0; }
    bool operator==(const TFileStamp&) const = default;
};
// An invalid stamp when the file cannot be looked at.
TFileStamp FileStampOf(const QString& path);

// Why the source cannot be opened for reading, asked before anything opens it (a
// pipe or device can block for good): NotFound, NameNotUtf8 (its bytes lost in its
// text), NotRegularFile (Detail names the kind: "a FIFO", "a device or process
// file"...), Unreadable, PathTooLong, OutOfMemory; nothing when it can.
std::optional<TFailure> SourceUnopenable(const QString& path);

// -1 when nothing is found at the path.
qint64 GetFileSize64(const QString& path);
// The file's last-modification time, local. Throws Exception when it cannot be read.
QDateTime GetFileDateTime(const QString& path);

// How the list shows a file: its size in bytes grouped the user's way, without
// decimals, and its date in the locale's short date and short time.
QString FormatFileSize(qint64 size);
QString FormatFileDate(const QDateTime& dateTime);

// Makes the folder's own entries durable (after a rename into it), so that the
// new name survives a power cut. A file system that cannot is left as it is.
void SyncFolder(const QByteArray& folder);
