#pragma once
// Where a source's temporary WAV goes, decided by CreateSourceWav alone:
// beside the source under its usual name; under another name beside it when
// that name is taken by a file that is not ours; and when the source's own
// folder cannot take a file (a disc, a read-only mount), in the first of the
// fallback folders (the output folder, the cache, the temporary folder) that can.

#include <QString>
#include <QStringList>

#include "extract/TemporaryWav.h"

// The name a source's WAV file takes in a fallback folder: its own base name
// with a short hash of the source's full path, hidden, so that two sources
// with one base name never meet and a later run finds a leftover again.
QString FallbackWavName(const QString& sourcePath, const QString& wavPath);
// Where a source's WAV goes when its own folder cannot take it, in the order
// they are tried: the folder its MP3 goes to (when that is another), the
// cache, the temporary folder.
QStringList WavFallbackFolders(const QString& wavPath, const QString& mp3Folder);
// $XDG_CACHE_HOME/quillmere (or ~/.cache/quillmere); empty when there is no home.
QString WavCacheFolder();

// Creates the source's WAV in the first fallback folder that takes it. What
// goes there is private: the WAV is 0600, the cache folder is made 0700, and
// in the temporary folder (or one like it) the WAV goes into a checked folder
// of our own. A name that another user's file has taken gets another name.
// Created, or InUse when another run of ours is writing that source's WAV
// there; any other result when no folder took it (the file then holds nothing).
TOwnWavFile::TCreateResult CreateFallbackWav(TOwnWavFile& file, const QString& sourcePath, const QString& wavPath,
                                             const QStringList& folders);

// A source under its own WAV name (a WAV file named in upper case): no WAV of
// ours is made of it, nor beside it.
bool IsUnderItsWavName(const QString& sourcePath);
// What a killed run left under the source's usual WAV name beside it goes
// (only a temporary WAV of ours); false when nothing of ours was there.
bool RemoveLeftoverSourceWav(const QString& sourcePath);

// Creates the source's WAV where it goes (see above): its usual name beside
// the source is WavPathFor(sourcePath), mp3Folder the folder its MP3 goes to.
// The file that holds a name is never touched: the user's own WAV, a link, a
// folder, a pipe, another user's file. Created; InUse when another run of ours is writing
// that source's WAV; Exists when every name was taken; Failed with the
// system's error beside the source in *error.
TOwnWavFile::TCreateResult CreateSourceWav(TOwnWavFile& file, const QString& sourcePath, const QString& mp3Folder,
                                           int* error);
