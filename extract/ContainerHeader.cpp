#include "extract/ContainerHeader.h"

#include "extract/FileBytes.h"

#include <QByteArray>
#include <QList>
#include <QtEndian>
#include <algorithm>

namespace {

// The stream headers come first; 256 KiB leaves room for the padding writers
// keep there for OpenDML indexes.
constexpr qint64 kHeaderBytes = 256 * 1024;

quint32 U32(const QByteArray& b, qsizetype at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint32 BigU32(const QByteArray& b, qsizetype at) { return qFromBigEndian<quint32>(b.constData() + at); }
quint64 U64(const QByteArray& b, qsizetype at) { return qFromLittleEndian<quint64>(b.constData() + at); }

struct TAudioHeader {
    quint32 Scale = 0, Rate = 0, Length = 0;   // strh: Length units of Scale/Rate seconds
    quint32 BytesPerSecond = 0;                 // strf (WAVEFORMATEX)
    quint16 Channels = 0;
    quint32 SampleRate = 0;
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
            audio.Channels = qFromLittleEndian<quint16>(b.constData() + body + 2);
            audio.SampleRate = U32(b, body + 4);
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

// The bytes at `at` begin a media file of a kind that a demuxer recognises by
// its first bytes. Only signatures that random bytes are unlikely to form.
bool StartsMediaFile(const TFileBytes& file, qint64 at)
{
    const QByteArray b = file.Read(at, 400);
    if (b.size() < 8) return false;
    static const QByteArray signatures[] = {
        QByteArray("RIFF"), QByteArray::fromHex("3026b2758e66cf11a6d900aa0062ce6c"), QByteArray(".RMF"),
        QByteArray(".ra\xfd", 4), QByteArray("\0\0\1\xba", 4), QByteArray::fromHex("1a45dfa3"), QByteArray("OggS"),
        QByteArray("fLaC"), QByteArray("FLV\x01", 4), QByteArray("FORM"), QByteArray("wvpk"), QByteArray("MAC "),
        QByteArray("#!AMR"),
    };
    for (const QByteArray& signature : signatures)
        if (b.startsWith(signature)) return true;
    // An ID3v2 tag in front of MP3 or AAC frames.
    if (b.startsWith("ID3") && quint8(b.at(3)) >= 2 && quint8(b.at(3)) <= 4) return true;
    // MP4, QuickTime, 3GP: the first box is "ftyp" (or an old file's "moov"/"mdat").
    const QByteArray box = b.mid(4, 4);
    if (box == "ftyp" || box == "moov" || box == "mdat") return true;
    // An MPEG transport stream: sync bytes at every 188-byte packet.
    return b.size() >= 377 && b.at(0) == 0x47 && b.at(188) == 0x47 && b.at(376) == 0x47;
}

// What follows the container's last item at `at`: another file (joined), or
// bytes that belong to nothing. A writer's padding byte is neither.
void NoteWhatFollows(const TFileBytes& file, qint64 at, TContainerEnd& end)
{
    const qint64 left = file.Size() - at;
    if (left <= 0) return;
    if (StartsMediaFile(file, at)) {
        end.Joined = true;
        return;
    }
    if (left == 1 && file.Read(at, 1) == QByteArray(1, '\0')) return;
    end.TrailingBytes = left;
}

// The AVI's top-level RIFF chunks: the first ("AVI "), then OpenDML's
// extensions ("AVIX"). A writer that never fixed up its sizes leaves 0, which
// says nothing.
void WalkAviEnd(const TFileBytes& file, TContainerEnd& end)
{
    qint64 at = 0;
    while (at + 12 <= file.Size()) {
        const QByteArray head = file.Read(at, 12);
        if (!head.startsWith("RIFF")) return NoteWhatFollows(file, at, end);
        const QByteArray form = head.mid(8, 4);
        if (at > 0 && form == "AVI ") {
            end.Joined = true;
            return;
        }
        if (at > 0 && form != "AVIX") return NoteWhatFollows(file, at, end);
        const qint64 size = U32(head, 4);
        if (size < 4) return;
        const qint64 next = at + 8 + size + (size & 1);
        if (at + 8 + size > file.Size()) {
            end.CutShort = true;
            return;
        }
        at = next;
    }
    NoteWhatFollows(file, at, end);
}

// ASF's GUIDs as they stand in the file.
const QByteArray& AsfHeaderGuid()
{
    static const QByteArray guid = QByteArray::fromHex("3026b2758e66cf11a6d900aa0062ce6c");
    return guid;
}
const QByteArray& AsfFilePropertiesGuid()
{
    static const QByteArray guid = QByteArray::fromHex("a1dcab8c47a9cf118ee400c00c205365");
    return guid;
}

// The objects that may follow ASF's header at the top level: its data and its indexes.
bool IsAsfTopLevelObject(const QByteArray& guid)
{
    static const QByteArray objects[] = {
        QByteArray::fromHex("3626b2758e66cf11a6d900aa0062ce6c"),   // data
        QByteArray::fromHex("90080033b1e5cf1189f400a0c90349cb"),   // simple index
        QByteArray::fromHex("d329e2d6da35d111903400a0c90349be"),  // index
        QByteArray::fromHex("f803b1fead12644c840f2a1d2f7ad48c"),   // media object index
        QByteArray::fromHex("d03fb73c4a0c0348953dedf7b6228f0c"),   // timecode index
    };
    return std::any_of(std::begin(objects), std::end(objects), [&](const QByteArray& o) { return guid == o; });
}

// ASF: top-level objects (header, data, indexes), each a GUID and a 64-bit
// size; the file properties give the play length.
void WalkAsfEnd(const TFileBytes& file, TContainerEnd& end)
{
    const QByteArray header = file.Read(0, kHeaderBytes);
    if (header.size() < 30 || !header.startsWith(AsfHeaderGuid())) return;
    const qint64 headerSize = qint64(U64(header, 16));
    // The header's objects: the file properties hold the play length and preroll.
    qsizetype at = 30;
    while (at + 24 <= header.size() && at + 24 <= headerSize) {
        const qint64 size = qint64(U64(header, at + 16));
        if (size < 24) break;
        if (header.mid(at, 16) == AsfFilePropertiesGuid() && at + 104 <= header.size()) {
            const quint64 play = U64(header, at + 64);
            const quint64 preroll = U64(header, at + 80);
            const bool broadcast = U32(header, at + 88) & 1;
            const quint64 prerollUnits = preroll * 10000;
            if (!broadcast && play > prerollUnits) end.DeclaredAudio = qint64(play - prerollUnits);
        }
        at += qsizetype(size);
    }
    qint64 object = 0;
    while (object + 24 <= file.Size()) {
        const QByteArray head = file.Read(object, 24);
        if (object > 0 && head.startsWith(AsfHeaderGuid())) {
            end.Joined = true;
            return;
        }
        // Anything else is not ASF's, whatever size its bytes would claim.
        if (object > 0 && !IsAsfTopLevelObject(head.left(16))) return NoteWhatFollows(file, object, end);
        const qint64 size = qint64(U64(head, 16));
        if (size < 24) return;   // a stream still being written, or nonsense
        if (size > file.Size() - object) {
            end.CutShort = true;
            return;
        }
        object += size;
    }
    NoteWhatFollows(file, object, end);
}

constexpr qint64 kRealMediaSizeSlack = 18;

// RealMedia: a flat list of chunks (id, size of the whole chunk, version).
void WalkRealMediaEnd(const TFileBytes& file, TContainerEnd& end)
{
    static const QByteArray chunks[] = {".RMF", "PROP", "MDPR", "CONT", "DATA", "INDX", "RMMD", "RJMD"};
    qint64 at = 0;
    while (at + 10 <= file.Size()) {
        const QByteArray head = file.Read(at, 10);
        // Anything else is not RealMedia's, whatever size its bytes would claim.
        if (std::none_of(std::begin(chunks), std::end(chunks), [&](const QByteArray& id) { return head.startsWith(id); }))
            break;
        const qint64 size = BigU32(head, 4);
        if (size < 10) return;   // a live stream's DATA has no size
        // Some muxers count the DATA chunk's 18-byte header twice; less than
        // that past the end is no lost packet.
        if (size > file.Size() - at + kRealMediaSizeSlack) {
            end.CutShort = true;
            return;
        }
        at += size;
    }
    // A DATA size counted with that slack ends a little inside what follows.
    // rmdemux plays on into a second RealMedia file: that one is no joint.
    for (qint64 start = std::max<qint64>(at - kRealMediaSizeSlack, 1); start < at && start < file.Size(); ++start)
        if (!file.Read(start, 4).startsWith(".RMF") && StartsMediaFile(file, start)) {
            end.Joined = true;
            return;
        }
    if (at < file.Size()) NoteWhatFollows(file, at, end);
}

// MPEG program stream: packs of a pack header and packets, each packet a start
// code and a 16-bit length. The file is cut when its last item runs past the
// end. A missing end code is not enough: split DVD parts end without one.
bool MpegItemsRunPastEnd(const TFileBytes& file)
{
    constexpr qint64 kTail = 256 * 1024;
    const qint64 base = qMax<qint64>(0, file.Size() - kTail);
    const QByteArray tail = file.Read(base, kTail);
    const auto packAt = [&tail](qsizetype from) {
        for (qsizetype i = tail.indexOf(QByteArray("\0\0\1\xba", 4), from); i >= 0;
             i = tail.indexOf(QByteArray("\0\0\1\xba", 4), i + 1)) {
            if (i + 4 >= tail.size()) return i;
            const quint8 marker = quint8(tail.at(i + 4));
            if ((marker & 0xc4) == 0x44 || (marker & 0xf1) == 0x21) return i;   // MPEG-2 or MPEG-1 pack header
        }
        return qsizetype(-1);
    };
    qsizetype at = packAt(0);
    if (at < 0) return false;
    bool cut = false;
    while (at >= 0 && at < tail.size()) {
        if (at + 4 > tail.size()) return true;   // ends inside a start code
        if (!(tail.at(at) == 0 && tail.at(at + 1) == 0 && tail.at(at + 2) == 1)) {
            // Lost step (padding, or a false start): pick up at the next pack.
            cut = false;
            at = packAt(at + 1);
            continue;
        }
        const quint8 id = quint8(tail.at(at + 3));
        qint64 length = 0;
        if (id == 0xb9) {
            length = 4;
        } else if (id == 0xba) {
            if (at + 5 > tail.size()) return true;
            const quint8 marker = quint8(tail.at(at + 4));
            if ((marker & 0xc0) == 0x40) {
                if (at + 14 > tail.size()) return true;
                length = 14 + (quint8(tail.at(at + 13)) & 7);
            } else {
                length = 12;
            }
        } else if (id > 0xba) {
            if (at + 6 > tail.size()) return true;
            length = 6 + ((quint8(tail.at(at + 4)) << 8) | quint8(tail.at(at + 5)));
        } else {
            cut = false;
            at = packAt(at + 1);
            continue;
        }
        cut = at + length > tail.size();
        at += qsizetype(length);
    }
    return cut;
}

// The stream headers at the start of the file: what they declare and whether
// a demuxer or a decoder can take them.
TContainerHeader HeaderOf(const TFileBytes& file)
{
    TContainerHeader header;
    header.FileSize = file.Size();
    const QByteArray start = file.Read(0, kHeaderBytes);
    if (start.size() >= 12 && start.startsWith("RIFF") && start.mid(8, 4) == "AVI ") {
        header.Kind = TContainerKind::Avi;
        TAudioHeader audio;
        if (FindAudio(start, 12, start.size(), audio)) {
            header.ImpossibleAudioFormat = audio.Channels == 0 || audio.SampleRate == 0;
            if (audio.Scale != 0 && audio.Rate != 0) {
                header.AudioSeconds = double(audio.Length) * audio.Scale / audio.Rate;
                header.AudioBytesPerSecond = audio.BytesPerSecond;
            }
        }
    } else if (start.startsWith(AsfHeaderGuid())) {
        header.Kind = TContainerKind::Asf;
    } else if (start.startsWith(".RMF")) {
        header.Kind = TContainerKind::RealMedia;
        const QList<TRmStream> streams = RealMediaStreams(start);
        header.CrashingStreamHeaders =
            std::any_of(streams.begin(), streams.end(), [](const TRmStream& s) { return !s.Readable; });
        for (const TRmStream& stream : streams)
            if (stream.Readable && stream.Type.startsWith("audio/")) {
                header.AudioSeconds = stream.DurationMs / 1000.0;
                header.AudioBytesPerSecond = stream.AverageBitRate / 8.0;
                break;
            }
    } else if (start.startsWith(QByteArray("\0\0\1\xba", 4))) {
        header.Kind = TContainerKind::MpegProgram;
    }
    return header;
}

TContainerEnd EndOf(const TFileBytes& file, const TContainerHeader& header)
{
    TContainerEnd end;
    switch (header.Kind) {
    case TContainerKind::Avi: WalkAviEnd(file, end); break;
    case TContainerKind::Asf: WalkAsfEnd(file, end); break;
    case TContainerKind::RealMedia: WalkRealMediaEnd(file, end); break;
    case TContainerKind::MpegProgram: end.CutShort = MpegItemsRunPastEnd(file); break;
    case TContainerKind::Other: break;
    }
    // Measured against the size the file has now.
    end.DeclaredTrack = Believable(header.AudioSeconds, header.AudioBytesPerSecond, file.Size());
    if (header.Kind == TContainerKind::Avi || header.Kind == TContainerKind::RealMedia)
        end.DeclaredAudio = end.CutShort ? qint64(header.AudioSeconds * 1e7) : end.DeclaredTrack;
    return end;
}

} // namespace

TContainerHeader ReadContainerHeader(const QString& path)
{
    const TFileBytes file(path);
    return HeaderOf(file);
}

qint64 DeclaredAudioDuration(const TContainerHeader& header)
{
    return Believable(header.AudioSeconds, header.AudioBytesPerSecond, header.FileSize);
}

TContainerEnd ReadContainerEnd(const QString& path, const TContainerHeader& header)
{
    const TFileBytes file(path);
    return EndOf(file, header);
}

TContainerEnd ReadContainerEnd(const QString& path)
{
    const TFileBytes file(path);
    return EndOf(file, HeaderOf(file));
}

bool HasCrashingStreamHeaders(const QString& path)
{
    const TFileBytes file(path);
    // Every file the probe sees comes here; only RealMedia is read further.
    return file.Read(0, 4).startsWith(".RMF") && HeaderOf(file).CrashingStreamHeaders;
}
