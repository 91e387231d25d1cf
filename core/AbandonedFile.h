#pragma once
// The one rule by which a run removes a temporary file that an earlier run
// left: the file must be ours in every sense, not merely named or marked like
// ours. In a shared folder another user's leftover looks the same as our own.

#include <QByteArray>

// Removes the file open at fd under that name when it is a regular file of
// this user that no live process holds locked, and the name still leads to it.
// The caller has already recognised it as one of ours by its name or content.
// True when it was removed.
bool RemoveAbandonedFile(int fd, const QByteArray& name);
