#pragma once
// The chapters of an MP4 file (M4A, M4B, MOV): qtdemux reads neither of the two
// forms in use, so they are read here, without GStreamer.

#include <QByteArrayView>
#include <QString>

#include "core/Chapters.h"

// A QuickTime chapter track (a text track that the sound track's `tref/chap`
// names) where there is one, else a Nero `chpl` box in `moov/udta`; empty for
// other files and for what makes no sense. Ends are left to OrderedChapters
// where the file does not state them.
TChapterList ReadMp4Chapters(const QString& path);

// A Nero `chpl` box's content (after its size and type).
TChapterList ParseNeroChapters(QByteArrayView box);
