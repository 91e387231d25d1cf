#pragma once
// The encoder's delay and padding in lame's header (the LAME extension of the
// first frame): gapless players drop that many samples at the start and the
// end. An MP3 of a source's chapter is encoded with a little of the
// neighbouring chapters' sound around its own, so that the encoder meets the
// seam as it is in the source rather than as a sudden start from silence; the
// header then counts that sound as delay and padding, and a gapless player
// plays exactly the chapter's own samples.

#include <QString>

// Adds extraDelay and extraPadding samples to what the header of the MP3
// that lame wrote at the path says; false with the reason when it has no such
// header or the sums do not fit its 12-bit fields.
bool WidenEncoderDelay(const QString& mp3Path, int extraDelay, int extraPadding, QString* error);

// The delay and padding the header states; false when it has none.
bool EncoderDelayOf(const QString& mp3Path, int* delay, int* padding);
