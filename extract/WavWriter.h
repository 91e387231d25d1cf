#pragma once
// Our WAV writing stage: 16-bit PCM, one or two channels, at a sample rate lame
// takes. Every file it writes carries a private chunk near its start ("qlmr", a
// magic and a version), so the program knows its own temporary WAV files again,
// also after a crash or a restart. lame skips unknown chunks.
//
// Layout: RIFF/WAVE (12) | "JUNK" chunk (8 + 28) | "qlmr" chunk (8 + 20) |
//         "fmt " chunk (8 + 16) | "data" header (8) | samples.
// The JUNK chunk keeps the room a "ds64" chunk needs: a file whose samples do
// not fit the 32-bit RIFF sizes (about 6.7 hours of 44.1 kHz stereo) becomes
// RF64 (EBU Tech 3306) in place, which lame reads through libsndfile. A plain
// RIFF file would make lame stop at 4 GB without a word.
// Files of the first version had the "qlmr" chunk right after RIFF/WAVE; they
// are still known as ours.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

typedef struct _GstElement GstElement;
typedef struct _GstCaps GstCaps;

struct TWavFormat {
    int Channels = 0;     // 0 while unknown
    int SampleRate = 0;
    int BlockAlign() const { return Channels * 2; }
};

constexpr int kWavHeaderSize = 108;
constexpr quint32 kOwnWavVersion = 2;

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

// A regular file (symlinks not followed) that starts with our mark.
bool IsOwnTemporaryWav(const QString& path);
// Our mark, and a live process (this one or another) holds the file's lock:
// it is being written or encoded and must be left alone.
bool IsTemporaryWavInUse(const QString& path);
// Deletes the file at the path only if it is our own and nobody holds its
// lock (a leftover of a run that ended); true when it was deleted.
bool DeleteOwnTemporaryWav(const QString& path);
// Something (file, folder, symlink, dangling or not) stands at the path.
bool PathExists(const QString& path);

// The temporary WAV file the extraction writes. Created exclusively (never
// through a symlink, never over an existing file) and marked as ours at once,
// so it is recognised even when the program dies before the first sample.
// While the object holds the file open it holds an exclusive lock on it, so
// that no other run takes it for a leftover; the kernel drops the lock when
// the process dies, whatever way it ends.
class TOwnWavFile {
public:
    enum class TCreateResult { Created, Exists, InUse, Failed };

    TOwnWavFile() = default;
    ~TOwnWavFile();   // closes; the file stays
    TOwnWavFile(TOwnWavFile&& other) noexcept;
    TOwnWavFile& operator=(TOwnWavFile&& other) noexcept;
    TOwnWavFile(const TOwnWavFile&) = delete;
    TOwnWavFile& operator=(const TOwnWavFile&) = delete;

    // A leftover of ours at the path is removed first; InUse when another
    // process holds the one there, Exists when a file that is not ours stands there.
    TCreateResult Create(const QString& path);
    int Descriptor() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    const QString& Path() const { return path_; }
    // Rewrites the size fields for the samples on disk (cutting a partial
    // frame). The file stays open and locked. Safe to call once nothing
    // writes to it any more.
    bool Finalize();
    // Rewrites the size fields, then closes (and unlocks).
    bool FinalizeAndClose();
    // Removes the file (only while its name still leads to it) and closes.
    void Discard();
    // Closes and unlocks; the file stays, as a leftover the next run removes.
    void Close();
    // Why Create failed, as the user is told: the file, then the system's reason.
    QString ErrorText() const { return error_; }
    // The system's error of the failed Create (0 when it did not fail).
    int ErrorCode() const { return errorCode_; }

private:
    int fd_ = -1;
    QString path_;
    QString error_;
    int errorCode_ = 0;
};

// Fixes the size fields of an own WAV file from its length; false when the
// file does not carry our mark or cannot be written.
bool FinalizeWavDescriptor(int fd);

// The WAV writing stage as one bin: converts whatever the decoder gives into the
// format above and emits a WAV byte stream for a seekable sink; once the stream
// has ended it sends the final header to the start of the file. nullptr with
// the name of the missing element in *error when it cannot be made.
GstElement* MakeWavEncoder(const char* name, QString* error);
// Before any sample has reached it: when the decoded audio already is what the
// writer takes (the caps are fixed), the format conversion and the resampler are
// left out of its way; true when they were. Their output would be the same bytes.
bool BypassWavConversion(GstElement* wavEncoder, GstCaps* caps);

// Registers our element with GStreamer; idempotent.
void RegisterWavWriterElement();
