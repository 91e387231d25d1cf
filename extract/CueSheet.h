#pragma once
// Chapters stated as text: a cue sheet (beside a disc image kept as one file,
// or in a FLAC's CUESHEET comment), and the CHAPTERnnn comments of Ogg, Opus
// and FLAC files. Read without GStreamer.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/Chapters.h"

// One chapter per TRACK of the sheet from its INDEX 01, with its TITLE and
// PERFORMER. A sheet for several files keeps only the tracks of the one named
// like `audioFile` (by its base name); a sheet for one file keeps them all.
// UTF-8, or Latin-1 where the text is no UTF-8.
TChapterList ParseCueSheet(const QByteArray& text, const QString& audioFile = {});

// The cue sheet beside the source, with the source's base name (or its whole
// name) and the extension ".cue" in any letter case; empty when there is none.
TChapterList ReadCueSheetBeside(const QString& sourcePath);

// The chapters of Vorbis comments ("CHAPTER001=00:01:02.500",
// "CHAPTER001NAME=Title"; numbering from 0 or 1), or of a "CUESHEET=" comment
// when there are none. Each comment is "KEY=value", the key in any letter case.
TChapterList ParseChapterComments(const QStringList& comments);
