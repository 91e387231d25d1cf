#pragma once
// Replaces a file's whole content so that it is always either the old file or
// the new one: after a crash or a kill, and when a write, the sync or the close
// fails (a full disk reports itself late, at the flush).

#include <QByteArray>
#include <QString>

// Writes the data to a new file created exclusively beside the target, syncs it
// and renames it over the target. A link is followed; the old file's
// permissions (and owner, where the system lets us) carry over, and a file we
// may not write is refused. On failure the old file stays byte for byte,
// nothing is left behind, and *reason holds the system's reason.
bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* reason = nullptr);
