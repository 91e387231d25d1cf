#pragma once

#include <QString>
#include <QStringList>

#include "core/SourceTags.h"

struct TEncoderSettings;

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

// The encoder scales the sound (Normalize): not when the user gives the whole
// option string, nor when their own options hold a --scale, which would win.
bool NormalizesSound(const TEncoderSettings& settings);
// The extraction measures each source's loudness: for the tag, or to normalise.
bool MeasuresLoudness(const TEncoderSettings& settings);
// The factor the encoder's --scale gets for a sound of the measured loudness:
// the gain to -18 LUFS, lowered as far as it takes to keep the true peak at or
// below -1 dBTP, rounded as it is written. 1 when the sound is not scaled.
double NormalizingScale(const TEncoderSettings& settings, const TLoudness& measured);
// The loudness of the sound after scaling by `scale`.
TLoudness ScaledLoudness(const TLoudness& measured, double scale);
// What the MP3's ReplayGain tag states: the loudness of the sound as encoded
// (scaled, when normalised, so that a player does not apply the gain twice);
// nothing when the settings write no ReplayGain figures.
TLoudness TaggedLoudness(const TEncoderSettings& settings, const TLoudness& measured);

// What the program asks of the encoder besides the user's options, which come
// after it and so win over it: no loudness analysis (the program does not use
// the figure lame would work out for its header); the normalising scale for a
// sound of the measured loudness; and, when tagRoom > 0 and the user does not
// shape the tag, that much room for the ID3v2 tag written after it, so the tag
// never moves the MP3's sound. Nothing when the user gives the whole option string.
QStringList ProgramLameArguments(const TEncoderSettings& settings, int tagRoom, const TLoudness& measured = {});
// Whether ProgramLameArguments reserves tag room for these settings.
bool ReservesTagRoom(const TEncoderSettings& settings, int tagRoom);

// The encoder's whole option list: the program's, then LameArgumentList's.
QStringList EncoderOptionList(const TEncoderSettings& settings, int tagRoom, const TLoudness& measured = {});
