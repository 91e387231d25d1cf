#pragma once
// Small file queries and the busy counter the windows and the engine share.

#include <QDateTime>
#include <QString>
#include <functional>

// The name still leads to the open file (a rename or a new file there since
// would make it lead elsewhere); the name is not followed if it is a link.
bool NameLeadsTo(int fd, const QByteArray& name);

// Writes every byte, going on after a signal; false with errno set (ENOSPC
// for a device that takes nothing more).
bool WriteAll(int fd, const QByteArray& bytes);

// -1 when nothing is found at the path.
qint64 GetFileSize64(const QString& path);
// The file's last-modification time, local. Throws Exception when it cannot be read.
QDateTime GetFileDateTime(const QString& path);

// Nested busy cursor. The widgets layer installs the hook that shows or restores
// the hourglass; without it only the counter moves.
void BeginBusy();
void EndBusy();
int BusyCount();
void SetBusyCursorHook(std::function<void(bool busy)> hook);

// Display texts of a listed file: the size as "%.0n" (grouped, no decimals) and
// the date-time as "ddddd t" (the locale's short date and short time).
QString FormatFileSize(qint64 size);
QString FormatFileDate(const QDateTime& dateTime);
