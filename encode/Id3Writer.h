#pragma once
// Writes a source's tags into an MP3 the encoder has finished.

#include <QString>

#include "core/SourceTags.h"

// An ID3v2.4 tag in UTF-8 (with the cover as its front-cover picture, and the
// chapters as CHAP frames under one CTOC), plus an ID3v1 tag when every text fits Latin-1.
// A frame the file has already (the encoder's own tag switches in the custom
// options) stays as it is. Returns the MP3's title and artist as they now
// stand ("title – artist"); false with the reason when the file cannot be written.
//
// When the encoder was asked to leave room for the tag (TagRoom), the tag goes
// into that room and the sound stays where it is; the frames the encoder
// writes into such a tag of its own accord (its name and the length) go, so
// that the MP3's tag holds what it would hold without the room.
bool WriteSourceTags(const QString& mp3Path, const TSourceTags& tags, QString* summary, QString* error,
                     bool intoReservedRoom = false);

// How many bytes of ID3v2 tag room the encoder is asked for, so that the
// source's tags fit into it without moving the MP3's sound: a little more
// than they take, and less than TagLib would trim as too much padding.
int TagRoom(const TSourceTags& tags);
