#pragma once
// Cuts one of our finished WAV files into consecutive parts (a source's
// chapters), each a WAV of its own that the encoder reads like any other.
// The parts join without a gap or an overlap: each ends on the sample where
// the next begins, the first begins at the first sample and the last ends at
// the last, so together they hold exactly the samples of the whole.

#include <QList>
#include <QString>
#include <vector>

#include "core/SourceTags.h"
#include "extract/TemporaryWav.h"

struct TWavPart {
    TOwnWavFile Wav;       // complete, still open and locked for the encoder
    qint64 FirstFrame = 0;   // its own sound, in the whole's frames
    qint64 Frames = 0;
    // Frames of the neighbouring parts the WAV holds before and after its own.
    int LeadIn = 0;
    int LeadOut = 0;
    qint64 Start = 0;      // 100-ns units from the start of the whole
    qint64 Length = 0;     // 100-ns units
    TLoudness Loudness;    // measured when asked for
};

struct TWavParts {
    std::vector<TWavPart> Parts;   // as many as could be made, in order
    // Parts that begin at or beyond the whole's end: the sound stopped before them.
    int Missing = 0;
    QString Error;         // the system's words why a part could not be written; empty when every part was
    QString ErrorPath;     // the file it is about
    int ErrorCode = 0;     // the system's error, 0 when none
    bool Failed() const { return !ErrorPath.isEmpty(); }

    TWavParts() = default;
    TWavParts(TWavParts&&) = default;
    TWavParts& operator=(TWavParts&&) = default;
    // Parts nobody took go.
    ~TWavParts();
};

// The name a part of the WAV file at wholePath takes: hidden, beside it, numbered.
QString WavPartPath(const QString& wholePath, int number);

// Cuts `whole` (one of our WAV files, finished) at the given starts (100-ns
// units from its start; the first part always begins at its first sample).
// With measure, each part's loudness is measured as it is written. Each
// part's WAV also holds up to leadIn frames of the sound before it and up to
// leadOut frames of the sound after it. Blocks: meant for a worker thread;
// the whole is only read.
TWavParts CutWavParts(const TOwnWavFile& whole, const QList<qint64>& starts, bool measure, int leadIn = 0,
                      int leadOut = 0);
