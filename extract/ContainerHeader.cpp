#include "extract/ContainerHeader.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The stream headers come first; 256 KiB leaves room for the padding writers
// keep there for OpenDML indexes.
constexpr qint64 kHeaderBytes = 256 * 1024;

quint32 U32(const QByteArray& b, qsizetype at) { return qFromLittleEndian<quint32>(b.constData() + at); }

// The start of a file up to `limit` bytes, and its size; the size stays -1 for
// anything but a regular file (a named pipe must not block us).
QByteArray ReadStart(const QString& path, qint64 limit, qint64* size)
{
    *size = -1;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return {};
    QByteArray bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        *size = st.st_size;
        bytes.resize(qsizetype(qMin<qint64>(limit, st.st_size)));
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += n;
        }
        bytes.truncate(got);
    }
    ::close(fd);
    return bytes;
}

struct TAudioHeader {
    quint32 Scale = 0, Rate = 0, Length = 0;   // strh: Length units of Scale/Rate seconds
    quint32 BytesPerSecond = 0;                 // strf (WAVEFORMATEX)
};

// Walks the chunks in [at, end) into the LISTs that hold stream headers (hdrl,
// then strl: two levels deep); stops at the first audio stream.
bool FindAudio(const QByteArray& b, qsizetype at, qsizetype end, TAudioHeader& audio, int depth = 0)
{
    bool inAudio = false;
    while (at + 8 <= end) {
        const QByteArray id = b.mid(at, 4);
        const qsizetype size = qsizetype(U32(b, at + 4));
        const qsizetype body = at + 8;
        if (size > end - body) return false;   // cut off, or nonsense
        if (id == "LIST" && size >= 4) {
            const QByteArray type = b.mid(body, 4);
            if ((type == "hdrl" || type == "strl") && depth < 2 && FindAudio(b, body + 4, body + size, audio, depth + 1))
                return true;
            if (type == "movi") return false;   // the headers are over
        } else if (id == "strh" && size >= 36) {
            inAudio = b.mid(body, 4) == "auds";
            if (inAudio) {
                audio.Scale = U32(b, body + 20);
                audio.Rate = U32(b, body + 24);
                audio.Length = U32(b, body + 32);
            }
        } else if (id == "strf" && inAudio && size >= 12) {
            audio.BytesPerSecond = U32(b, body + 8);
            return true;
        }
        at = body + size + (size & 1);
    }
    return false;
}

} // namespace

qint64 DeclaredAudioDuration(const QString& path)
{
    qint64 fileSize = -1;
    const QByteArray b = ReadStart(path, kHeaderBytes, &fileSize);
    if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "AVI ") return 0;
    TAudioHeader audio;
    if (!FindAudio(b, 12, b.size(), audio) || audio.Scale == 0 || audio.Rate == 0) return 0;
    const double seconds = double(audio.Length) * audio.Scale / audio.Rate;
    // A length the file is too small to hold at the stream's own byte rate is
    // no promise at all (a writer that got it wrong): believe only one that fits.
    if (audio.BytesPerSecond == 0 || seconds * audio.BytesPerSecond > double(fileSize)) return 0;
    return qint64(seconds * 1e7);
}
