#include "extract/ContainerHeader.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The stream headers come first; 256 KiB leaves room for the padding writers
// keep there for OpenDML indexes.
constexpr qint64 kHeaderBytes = 256 * 1024;

quint32 U32(const QByteArray& b, qsizetype at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint32 BigU32(const QByteArray& b, qsizetype at) { return qFromBigEndian<quint32>(b.constData() + at); }

// The start of a file up to `limit` bytes, and its size; the size stays -1 for
// anything but a regular file (a named pipe must not block us).
QByteArray ReadStart(const QString& path, qint64 limit, qint64* size)
{
    *size = -1;
    struct TFd {
        int fd;
        ~TFd()
        {
            if (fd >= 0) ::close(fd);
        }
    } const file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    const int fd = file.fd;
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

// A RealMedia stream's properties (its MDPR chunk).
struct TRmStream {
    bool Readable = false;      // its name and type fit the chunk
    quint32 AverageBitRate = 0; // bits per second
    quint32 DurationMs = 0;
    QByteArray Type;
};

// The streams of a RealMedia file, walking the chunks as rmdemux does: id, size
// (of the whole chunk), version, then data; the headers end at the DATA chunk.
QList<TRmStream> RealMediaStreams(const QByteArray& b)
{
    QList<TRmStream> streams;
    if (!b.startsWith(".RMF")) return streams;
    qsizetype at = 0;
    while (at + 10 <= b.size()) {
        const QByteArray id = b.mid(at, 4);
        const qint64 size = BigU32(b, at + 4);
        if (id == "DATA" || size < 10) break;
        if (id == "MDPR") {
            TRmStream stream;
            // Two length-prefixed strings 30 bytes into the data: the name, then
            // the type, which rmdemux compares whether or not it was there.
            const qint64 length = size - 10;
            const qsizetype data = at + 10;
            const qsizetype strings = data + 30;
            if (length >= 31 && strings < b.size()) {
                const qint64 name = 1 + quint8(b.at(strings));
                const qint64 typeAt = length - 30 >= name ? name : 0;
                if (strings + typeAt >= b.size()) break;   // beyond what we read
                const qint64 type = 1 + quint8(b.at(strings + typeAt));
                stream.Readable = length - 30 - typeAt >= type;
                if (stream.Readable) {
                    stream.AverageBitRate = BigU32(b, data + 6);
                    stream.DurationMs = BigU32(b, data + 26);
                    stream.Type = b.mid(strings + typeAt + 1, type - 1);   // cut short beyond what we read
                }
            }
            streams << stream;
        }
        at += qsizetype(size);
    }
    return streams;
}

// A length the file is too small to hold at the stream's own byte rate is no
// promise at all (a writer that got it wrong): believe only one that fits.
qint64 Believable(double seconds, double bytesPerSecond, qint64 fileSize)
{
    if (seconds <= 0 || bytesPerSecond <= 0 || seconds * bytesPerSecond > double(fileSize)) return 0;
    return qint64(seconds * 1e7);
}

} // namespace

qint64 DeclaredAudioDuration(const QString& path)
{
    qint64 fileSize = -1;
    const QByteArray b = ReadStart(path, kHeaderBytes, &fileSize);
    if (b.size() >= 12 && b.startsWith("RIFF") && b.mid(8, 4) == "AVI ") {
        TAudioHeader audio;
        if (!FindAudio(b, 12, b.size(), audio) || audio.Scale == 0 || audio.Rate == 0) return 0;
        return Believable(double(audio.Length) * audio.Scale / audio.Rate, audio.BytesPerSecond, fileSize);
    }
    for (const TRmStream& stream : RealMediaStreams(b))
        if (stream.Readable && stream.Type.startsWith("audio/"))
            return Believable(stream.DurationMs / 1000.0, stream.AverageBitRate / 8.0, fileSize);
    return 0;
}

bool HasCrashingStreamHeaders(const QString& path)
{
    qint64 fileSize = -1;
    // Every file the probe sees comes here; only RealMedia is read further.
    if (!ReadStart(path, 4, &fileSize).startsWith(".RMF")) return false;
    const QList<TRmStream> streams = RealMediaStreams(ReadStart(path, kHeaderBytes, &fileSize));
    return std::any_of(streams.begin(), streams.end(), [](const TRmStream& s) { return !s.Readable; });
}
