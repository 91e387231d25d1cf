#pragma once
// Writes a source's tags into an MP3 the encoder has finished.

#include <QString>

#include "core/SourceTags.h"

// An ID3v2.4 tag in UTF-8 (with the cover as its front-cover picture), plus an ID3v1 tag when every text fits Latin-1.
// A frame the file has already (the encoder's own tag switches in the custom
// options) stays as it is. Returns the MP3's title and artist as they now
// stand ("title – artist"); false with the reason when the file cannot be written.
bool WriteSourceTags(const QString& mp3Path, const TSourceTags& tags, QString* summary, QString* error);
