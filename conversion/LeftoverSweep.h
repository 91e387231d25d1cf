#pragma once
// What runs that were killed left behind, found through their journals.

#include <QString>

// Removes every file the journals of ended runs in the folder name, when it
// still is a leftover by the rules its own kind keeps (a marked WAV nobody
// holds, a partial output nobody holds, a settings copy by its name), and
// only a file of this user. How many files went.
int RemoveLeftoversOfEndedRuns(const QString& journalFolder);
