#pragma once
// Where a source's chapters come from: GStreamer's table of contents
// (Matroska, WebM), the Vorbis comments of its tags (Ogg, Opus, FLAC), our own
// MP4 reader, and a cue sheet beside the file, in that order of preference.

#include <gst/gst.h>

#include "core/Chapters.h"

// The chapters of a table of contents: those of its first edition, or its
// top-level chapters (sub-chapters are not separate parts of the sound).
TChapterList ChaptersOfToc(const GstToc* toc);

// The chapters that a tag list's Vorbis comments state.
TChapterList ChaptersOfTags(const GstTagList* tags);

// What the file itself says beyond GStreamer: its MP4 chapters, else the cue
// sheet beside it.
TChapterList ChaptersInFile(const QString& path);

// Collects chapters as a pipeline's bus messages come; the first source that
// names any keeps its list.
class TChapterCollector {
public:
    void Take(GstMessage* message);
    // In order, ending at `length` (100-ns units, 0 when unknown), with what the
    // file says when the messages said nothing.
    TChapterList Chapters(const QString& path, qint64 length) const;
    bool Empty() const { return fromToc_.isEmpty() && fromTags_.isEmpty(); }

private:
    TChapterList fromToc_;
    TChapterList fromTags_;
};
