#pragma once
// Our WAV writing stage: 16-bit PCM, one or two channels, at a sample rate lame
// takes. Every file it writes starts with a private chunk right after RIFF/WAVE
// ("qlmr", a magic and a version), so the program knows its own temporary WAV
// files again, also after a crash or a restart. lame skips unknown chunks.
//
// Layout: RIFF/WAVE (12) | "qlmr" chunk (8 + 20) | "fmt " chunk (8 + 16) | "data" header (8) | samples.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

typedef struct _GstElement GstElement;

struct TWavFormat {
    int Channels = 0;     // 0 while unknown
    int SampleRate = 0;
    int BlockAlign() const { return Channels * 2; }
};

constexpr int kWavHeaderSize = 72;
constexpr quint32 kOwnWavVersion = 1;

// The two RIFF size fields for a given amount of sample data.
// Above 4 GB the fields cannot hold the truth; for now they saturate at
// 0xFFFFFFFF (lame then reads the data to the end of the file). Whether to
// split, refuse or write RF64 is left for its own change: this is the one place.
struct TRiffSizes {
    quint32 Riff = 0;   // everything after the RIFF size field
    quint32 Data = 0;   // the data chunk's size field
};
TRiffSizes RiffSizesFor(quint64 dataBytes);

// The complete header for the format and amount of data.
QByteArray MakeWavHeader(const TWavFormat& format, quint64 dataBytes);

// A regular file (symlinks not followed) that starts with our mark.
bool IsOwnTemporaryWav(const QString& path);
// Deletes the file at the path only if it is our own; true when it was deleted.
bool DeleteOwnTemporaryWav(const QString& path);
// Something (file, folder, symlink, dangling or not) stands at the path.
bool PathExists(const QString& path);

// The temporary WAV file the extraction writes. Created exclusively (never
// through a symlink, never over an existing file) and marked as ours at once,
// so it is recognised even when the program dies before the first sample.
class TOwnWavFile {
public:
    enum class TCreateResult { Created, Exists, Failed };

    TOwnWavFile() = default;
    ~TOwnWavFile();
    TOwnWavFile(const TOwnWavFile&) = delete;
    TOwnWavFile& operator=(const TOwnWavFile&) = delete;

    TCreateResult Create(const QString& path);
    int Descriptor() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    const QString& Path() const { return path_; }
    // Rewrites the size fields for the samples on disk (cutting a partial
    // frame), then closes. Safe to call once nothing writes to it any more.
    bool FinalizeAndClose();
    // Closes and removes the file: for a build that failed.
    void Discard();
    QString ErrorText() const { return error_; }

private:
    void Close();
    int fd_ = -1;
    QString path_;
    QString error_;
};

// Fixes the size fields of an own WAV file from its length; false when the
// file does not carry our mark or cannot be written.
bool FinalizeWavDescriptor(int fd);

// The "WavDest" stage as one bin: converts whatever the decoder gives into the
// format above and emits a WAV byte stream for a seekable sink; once the stream
// has ended it sends the final header to the start of the file. nullptr with
// the name of the missing element in *error when it cannot be made.
GstElement* MakeWavDest(const char* name, QString* error);

// Registers our element with GStreamer; idempotent.
void RegisterWavWriterElement();
