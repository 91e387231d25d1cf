#pragma once
// Our WAV writing stage in the extraction graph: it turns whatever the decoder
// gives into 16-bit PCM without dither, one or two channels, at a sample rate
// lame takes, and writes it as one of our own WAV files (WavHeader.h) to a
// seekable sink.

#include <QString>

#include "core/SourceTags.h"

typedef struct _GstElement GstElement;
typedef struct _GstCaps GstCaps;

// The stage as one bin; once the stream has ended it sends the final header to
// the start of the file. nullptr with the name of the missing element in
// *error when it cannot be made.
GstElement* MakeWavEncoder(const char* name, QString* error, QString* package = nullptr);
// Before any sample has reached it, with the decoder's fixed caps: planar
// samples are interleaved in their own format before they become 16-bit
// (without dither, so equal channels stay equal). When the decoded audio
// already is what the writer takes, the conversion and the resampler are left
// out of its way; true when they were. Their output would be the same bytes.
bool FitWavConversion(GstElement* wavEncoder, GstCaps* caps);

// The stage measures the loudness of what it writes (EBU R128, true peak) unless
// told not to before it starts.
void SetWavEncoderMeasuresLoudness(GstElement* wavEncoder, bool measure);
// What it measured, once the stream has ended; not Measured before then, when
// switched off, or for silence.
TLoudness WavEncoderLoudness(GstElement* wavEncoder);

// Registers our element with GStreamer; idempotent.
void RegisterWavWriterElement();
