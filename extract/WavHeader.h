#pragma once
// The header of the WAV files we write: 16-bit PCM, one or two channels,
// with a private chunk ("qlmr": a magic and a version) near the start, so the
// program knows its own temporary WAV files again, also after a crash or a
// restart. lame skips chunks it does not know.
//
// Layout: RIFF/WAVE (12) | "JUNK" chunk (8 + 28) | "qlmr" chunk (8 + 20) |
//         "fmt " chunk (8 + 16) | "data" header (8) | samples.
// The JUNK chunk holds the room of a "ds64" chunk: more than 4 GB of samples
// (about 6.7 hours of 44.1 kHz stereo) turns the file into RF64 in place,
// which lame reads through libsndfile; a plain RIFF file would make lame stop
// at 4 GB without a word. Files of the first version had the "qlmr" chunk right
// after RIFF/WAVE; they are still known as ours.

#include <QByteArray>
#include <QtGlobal>

struct TWavFormat {
    int Channels = 0;     // 0 while unknown
    int SampleRate = 0;
    int BlockAlign() const { return Channels * 2; }
};

constexpr int kWavHeaderSize = 108;
constexpr quint32 kOwnWavVersion = 2;
// The bytes at the start of a file that tell whether it is ours.
constexpr int kOwnMarkBytes = 12 + 8 + 28 + 8 + 20;

// The size fields for a given amount of sample data. Up to the 32-bit limit a
// RIFF file carries them itself; above it the file is RF64: both 32-bit fields
// hold 0xFFFFFFFF and the ds64 chunk holds the true sizes.
struct TRiffSizes {
    bool Rf64 = false;
    quint32 Riff = 0;     // the RIFF size field: everything after it
    quint32 Data = 0;     // the data chunk's size field
    quint64 Riff64 = 0;   // the true values, which ds64 carries in RF64
    quint64 Data64 = 0;
};
TRiffSizes RiffSizesFor(quint64 dataBytes);

// The complete header for the format and amount of data.
QByteArray MakeWavHeader(const TWavFormat& format, quint64 dataBytes);

// The first bytes of a file carry our mark: the layout this version writes
// (RIFF or RF64), or with firstVersionToo also the first version's.
bool HasOwnMark(const char* head, qsizetype size, bool firstVersionToo);

// The format written in one of our headers (kWavHeaderSize bytes).
TWavFormat FormatInOwnHeader(const char* head);
