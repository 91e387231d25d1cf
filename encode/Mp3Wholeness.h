#pragma once
// Whether an MP3 that stands where a source's goes holds all of its source.
// A source whose sound decoded short keeps what could be encoded, marked in
// its ID3v2 tag, so that a later run does not take it for a finished one;
// the encoder's own header gives the length of any MP3 it wrote, against
// which the source's length shows an MP3 of a file that has grown since.

#include <QString>
#include <QtGlobal>

// The description of the ID3v2 user text frame (TXXX) that marks an MP3 as
// incomplete; its text is the reason's code ("cut-short").
inline constexpr char kIncompleteMp3Frame[] = "QUILLMERE_INCOMPLETE";

// Marks the MP3 as incomplete; false with the reason when it cannot be written.
bool MarkIncomplete(const QString& mp3Path, const QString& reasonCode, QString* error);

// What an existing MP3 says about itself; all false and 0 for anything that is
// not a regular MP3 file.
struct TExistingMp3 {
    bool MarkedIncomplete = false;
    // The sound's length as the LAME encoder's header gives it (100-ns units);
    // 0 when the file has no such header (another encoder, or lame -t).
    qint64 EncodedLength = 0;
};
TExistingMp3 InspectMp3(const QString& mp3Path);
