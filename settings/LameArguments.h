#pragma once

#include <QString>

struct TEncoderSettings;

#include <QStringList>

// The option part of the encoder's command line, as the options dialog shows
// it. Every option, the first one included, is preceded by one blank; the
// result is never empty.
QString ComposeLameArguments(const TEncoderSettings& settings);

// The same options as the encoder gets them, one argument each. Only the
// user's custom options are text to split (by the Windows rules, as the
// command line would split them).
QStringList LameArgumentList(const TEncoderSettings& settings);

// The user's custom options set tags of their own (lame's --tt, --add-id3v2,
// --id3v1-only...), so the tag the encoder writes is theirs to shape.
bool CustomOptionsSetTags(const TEncoderSettings& settings);

// What the program asks of the encoder besides the user's options, which come
// after it and so win over it: no loudness analysis (the program does not use
// the figure lame would work out for its header), and, when tagRoom > 0 and
// the user does not shape the tag, that much room for the ID3v2 tag written
// after it, so the tag never moves the MP3's sound. Nothing when the user
// gives the whole option string.
QStringList ProgramLameArguments(const TEncoderSettings& settings, int tagRoom);
// Whether ProgramLameArguments reserves tag room for these settings.
bool ReservesTagRoom(const TEncoderSettings& settings, int tagRoom);

// The encoder's whole option list: the program's, then LameArgumentList's.
QStringList EncoderOptionList(const TEncoderSettings& settings, int tagRoom);
