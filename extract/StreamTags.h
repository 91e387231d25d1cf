#pragma once
// The tags a source declares, gathered from GStreamer's tag messages while it
// is extracted, for the MP3's ID3 tag.

#include <gst/gst.h>

#include "core/SourceTags.h"

// A source may send its tags in several messages (container, then stream):
// the first value of each field stays.
void MergeTags(TSourceTags& into, const GstTagList* list);
