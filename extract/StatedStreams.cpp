#include "extract/StatedStreams.h"

#include <QByteArray>
#include <QHash>
#include <QtEndian>
#include <gst/gst.h>
#include <algorithm>
#include <mutex>

#include "extract/ContainerHeader.h"
#include "extract/FileBytes.h"
#include "extract/GstHandles.h"
#include "extract/GstSupport.h"

namespace {

constexpr qint64 kHundredNs = 10000000;
// Every header read here fits in this much of the file's start.
constexpr qint64 kStartBytes = 64 * 1024;
// Ogg's last page lies within this much of the end.
constexpr qint64 kOggTailBytes = 64 * 1024;

quint16 U16(const QByteArray& b, qsizetype at) { return qFromLittleEndian<quint16>(b.constData() + at); }
quint32 U32(const QByteArray& b, qsizetype at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint64 U64(const QByteArray& b, qsizetype at) { return qFromLittleEndian<quint64>(b.constData() + at); }
quint32 BigU32(const QByteArray& b, qsizetype at) { return qFromBigEndian<quint32>(b.constData() + at); }
quint8 Byte(const QByteArray& b, qsizetype at) { return quint8(b.at(at)); }

// Whether an audio decoder of this machine takes these caps; raw sound needs none.
// Looked up once per kind of stream: the registry does not change while we run.
bool HasDecoder(const char* capsText)
{
    EnsureMediaFramework();
    static std::mutex mutex;
    static QHash<QByteArray, bool> known;
    std::lock_guard lock(mutex);
    const QByteArray key(capsText);
    if (const auto found = known.constFind(key); found != known.constEnd()) return *found;
    bool found = false;
    if (GstCaps* caps = gst_caps_from_string(capsText)) {
        GList* decoders = gst_element_factory_list_get_elements(
            GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, GST_RANK_MARGINAL);
        GList* taking = gst_element_factory_list_filter(decoders, caps, GST_PAD_SINK, FALSE);
        found = taking != nullptr;
        gst_plugin_feature_list_free(taking);
        gst_plugin_feature_list_free(decoders);
        gst_caps_unref(caps);
    }
    known.insert(key, found);
    return found;
}

TAudioStream Stream(const char* codec, int channels)
{
    TAudioStream stream;
    stream.Number = 1;
    stream.Codec = QString::fromUtf8(codec);
    stream.Channels = channels;
    return stream;
}

std::optional<TStatedStreams> OneStream(qint64 duration, const char* codec, int channels, const char* caps)
{
    if (duration <= 0 || channels <= 0 || (caps && !HasDecoder(caps))) return std::nullopt;
    TStatedStreams stated;
    stated.Duration = duration;
    stated.AudioStreams << Stream(codec, channels);
    return stated;
}

qint64 Length(quint64 samples, quint64 rate)
{
    return rate ? qint64(samples / rate * kHundredNs + samples % rate * kHundredNs / rate) : 0;
}

// RIFF WAVE with plain or float PCM, its data chunk whole.
std::optional<TStatedStreams> Wave(const TFileBytes& file, const QByteArray& b)
{
    if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE") return std::nullopt;
    quint16 tag = 0, channels = 0;
    quint32 byteRate = 0;
    for (qsizetype at = 12; at + 8 <= b.size();) {
        const QByteArray id = b.mid(at, 4);
        const quint32 size = U32(b, at + 4);
        if (id == "fmt " && size >= 16 && at + 8 + 16 <= b.size()) {
            tag = U16(b, at + 8);
            channels = U16(b, at + 10);
            byteRate = U32(b, at + 16);
            // WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes are the tag.
            if (tag == 0xFFFE && size >= 40 && at + 8 + 26 <= b.size()) tag = U16(b, at + 8 + 24);
        } else if (id == "data") {
            if ((tag != 1 && tag != 3) || byteRate == 0 || size == 0 || size == 0xFFFFFFFF) return std::nullopt;
            // A data chunk that runs past the end: the decoding probe says what it makes of it.
            if (at + 8 + qint64(size) > file.Size()) return std::nullopt;
            return OneStream(Length(size, byteRate), "PCM", channels, nullptr);
        }
        at += 8 + qsizetype(size) + (size & 1);
    }
    return std::nullopt;
}

// A whole AVI (nothing cut off, joined or left over)
// with one audio stream: the longest stream header gives the length, as the
// demuxer reckons it from an intact index.
std::optional<TStatedStreams> Avi(const QString& path, const QByteArray& b)
{
    if (b.size() < 24 || b.mid(8, 4) != "AVI " || b.mid(12, 4) != "LIST" || b.mid(20, 4) != "hdrl") return std::nullopt;
    const qsizetype listEnd = 20 + qsizetype(U32(b, 16));
    if (listEnd > b.size()) return std::nullopt;
    qint64 duration = 0;
    int audioStreams = 0, channels = 0;
    const char* codec = nullptr;
    const char* caps = nullptr;
    // hdrl holds avih, then one LIST strl per stream (strh, strf...).
    for (qsizetype at = 24; at + 8 <= listEnd;) {
        const QByteArray id = b.mid(at, 4);
        const qsizetype size = qsizetype(U32(b, at + 4));
        if (at + 8 + size > listEnd) return std::nullopt;
        if (id == "LIST" && b.mid(at + 8, 4) == "strl") {
            QByteArray type;
            quint32 scale = 0, rate = 0, length = 0;
            for (qsizetype in = at + 12; in + 8 <= at + 8 + size;) {
                const QByteArray sub = b.mid(in, 4);
                const qsizetype subSize = qsizetype(U32(b, in + 4));
                if (in + 8 + subSize > at + 8 + size) return std::nullopt;
                if (sub == "strh" && subSize >= 36) {
                    type = b.mid(in + 8, 4);
                    scale = U32(b, in + 8 + 20);
                    rate = U32(b, in + 8 + 24);
                    length = U32(b, in + 8 + 32);
                } else if (sub == "strf" && type == "auds" && subSize >= 16) {
                    if (++audioStreams > 1) return std::nullopt;
                    quint16 tag = U16(b, in + 8);
                    channels = U16(b, in + 10);
                    // WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes are the tag.
                    if (tag == 0xFFFE && subSize >= 40) tag = U16(b, in + 8 + 24);
                    switch (tag) {
                    case 0x0001: codec = "PCM"; caps = nullptr; break;
                    case 0x0055: codec = "MP3"; caps = "audio/mpeg, mpegversion=(int)1, layer=(int)3, parsed=(boolean)true"; break;
                    case 0x2000: codec = "AC-3"; caps = "audio/x-ac3, framed=(boolean)true"; break;
                    default: return std::nullopt;
                    }
                }
                in += 8 + subSize + (subSize & 1);
            }
            if (rate == 0 || scale == 0) return std::nullopt;
            duration = std::max(duration, Length(quint64(length) * scale, rate));
        }
        at += 8 + size + (size & 1);
    }
    if (audioStreams != 1) return std::nullopt;
    const TContainerEnd end = ReadContainerEnd(path);
    if (end.CutShort || end.Joined || end.TrailingBytes > 0) return std::nullopt;
    return OneStream(duration, codec, channels, caps);
}

// An ID3v2 tag's length, footer included; 0 when none starts at `at`.
qsizetype Id3Length(const QByteArray& b, qsizetype at)
{
    if (at + 10 > b.size() || b.mid(at, 3) != "ID3") return 0;
    qsizetype size = 0;
    for (int i = 6; i < 10; ++i) {
        if (Byte(b, at + i) & 0x80) return 0;
        size = (size << 7) | Byte(b, at + i);
    }
    return 10 + size + ((Byte(b, at + 5) & 0x10) ? 10 : 0);
}

// FLAC whose STREAMINFO states the number of samples.
std::optional<TStatedStreams> Flac(const QByteArray& b, qsizetype at)
{
    if (at + 8 + 34 > b.size() || b.mid(at, 4) != "fLaC" || (Byte(b, at + 4) & 0x7F) != 0) return std::nullopt;
    const qsizetype info = at + 8;
    const quint32 rate = (quint32(Byte(b, info + 10)) << 12) | (quint32(Byte(b, info + 11)) << 4) | (Byte(b, info + 12) >> 4);
    const int channels = ((Byte(b, info + 12) >> 1) & 7) + 1;
    const quint64 samples = (quint64(Byte(b, info + 13) & 0x0F) << 32) | BigU32(b, info + 14);
    return OneStream(Length(samples, rate), "FLAC", channels, "audio/x-flac, framed=(boolean)true");
}

// MPEG audio whose first frame carries a Xing, Info or VBRI header with the frame count.
std::optional<TStatedStreams> MpegAudio(const QByteArray& b, qsizetype at)
{
    if (at + 4 > b.size()) return std::nullopt;
    const quint32 h = qFromBigEndian<quint32>(b.constData() + at);
    if ((h >> 21) != 0x7FF) return std::nullopt;
    const int version = (h >> 19) & 3;   // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = 4 - int((h >> 17) & 3);
    const int rateIndex = (h >> 10) & 3;
    const int mode = (h >> 6) & 3;
    if (version == 1 || layer == 4 || rateIndex == 3 || ((h >> 12) & 0xF) == 0xF) return std::nullopt;
    static const quint32 rates[] = {44100, 48000, 32000};
    const quint32 rate = rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const quint64 perFrame = layer == 1 ? 384 : layer == 2 || version == 3 ? 1152 : 576;
    const int channels = mode == 3 ? 1 : 2;
    quint64 frames = 0;
    const qsizetype side = version == 3 ? (mode == 3 ? 17 : 32) : (mode == 3 ? 9 : 17);
    const qsizetype xing = at + 4 + side;
    const qsizetype vbri = at + 4 + 32;
    quint64 trimmed = 0;   // the encoder's delay and padding, where its tag says
    if (layer == 3 && xing + 12 <= b.size() && (b.mid(xing, 4) == "Xing" || b.mid(xing, 4) == "Info")) {
        const quint32 flags = qFromBigEndian<quint32>(b.constData() + xing + 4);
        if (!(flags & 1)) return std::nullopt;
        frames = qFromBigEndian<quint32>(b.constData() + xing + 8);
        // The LAME tag after the frame count, byte count, table and quality.
        const qsizetype lame = xing + 12 + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
        const QByteArray encoder = b.mid(lame, 4);
        if (lame + 24 <= b.size() && (encoder == "LAME" || encoder == "Lavc" || encoder == "Lavf")) {
            const quint32 gaps = (quint32(Byte(b, lame + 21)) << 16) | (quint32(Byte(b, lame + 22)) << 8) | Byte(b, lame + 23);
            trimmed = (gaps >> 12) + (gaps & 0xFFF);
        }
    } else if (vbri + 18 <= b.size() && b.mid(vbri, 4) == "VBRI") {
        frames = qFromBigEndian<quint32>(b.constData() + vbri + 14);
    } else {
        return std::nullopt;
    }
    static const char* const codecs[] = {"", "MPEG audio", "MP2", "MP3"};
    const QByteArray caps = "audio/mpeg, mpegversion=(int)1, layer=(int)" + QByteArray::number(layer) + ", parsed=(boolean)true";
    if (trimmed >= frames * perFrame) return std::nullopt;
    return OneStream(Length(frames * perFrame - trimmed, rate), codecs[layer], channels, caps.constData());
}

// ASF's GUIDs as they stand in the file.
const QByteArray kAsfHeader = QByteArray::fromHex("3026b2758e66cf11a6d900aa0062ce6c");
const QByteArray kAsfFileProperties = QByteArray::fromHex("a1dcab8c47a9cf118ee400c00c205365");
const QByteArray kAsfStreamProperties = QByteArray::fromHex("9107dcb7b7a9cf118ee600c00c205365");
const QByteArray kAsfAudioMedia = QByteArray::fromHex("409e69f84d5bcf11a8fd00805f5c442b");
const QByteArray kAsfHeaderExtension = QByteArray::fromHex("b503bf5f2ea9cf118ee300c00c205365");
const QByteArray kAsfContentEncryption = QByteArray::fromHex("fbb3112223bdd211b4b700a0c955fc6e");
const QByteArray kAsfExtendedEncryption = QByteArray::fromHex("14e68a292226174cb935dae07ee9289c");

// ASF (WMA, WMV): the file properties give the play length, the stream
// properties each stream's kind and sound format. Streams declared in the
// header extension, and protected content, go to the decoding probe.
std::optional<TStatedStreams> Asf(const QByteArray& b)
{
    if (b.size() < 30 || !b.startsWith(kAsfHeader)) return std::nullopt;
    const quint64 headerSize = U64(b, 16);
    if (headerSize > quint64(b.size())) return std::nullopt;
    qint64 duration = 0;
    bool hasFileProperties = false;
    TStatedStreams stated;
    QByteArray caps;
    for (qsizetype at = 30; at + 24 <= qsizetype(headerSize);) {
        const QByteArray guid = b.mid(at, 16);
        const quint64 size = U64(b, at + 16);
        if (size < 24 || at + qsizetype(size) > qsizetype(headerSize)) return std::nullopt;
        if (guid == kAsfFileProperties) {
            if (size < 104) return std::nullopt;
            const quint64 play = U64(b, at + 64);
            const quint64 preroll = U64(b, at + 80) * 10000;
            // A broadcast's length is not known.
            if ((U32(b, at + 88) & 1) || play <= preroll) return std::nullopt;
            duration = qint64(play - preroll);
            hasFileProperties = true;
        } else if (guid == kAsfStreamProperties) {
            if (size < 78) return std::nullopt;
            if (b.mid(at + 24, 16) == kAsfAudioMedia) {
                if (!stated.AudioStreams.isEmpty() || U32(b, at + 64) < 16) return std::nullopt;
                const qsizetype format = at + 78;
                if (format + 16 > at + qsizetype(size)) return std::nullopt;
                const quint16 tag = U16(b, format);
                const int channels = U16(b, format + 2);
                const int wmaVersion = tag == 0x160 ? 1 : tag == 0x161 ? 2 : tag == 0x162 ? 3 : tag == 0x163 ? 4 : 0;
                if (wmaVersion == 0) return std::nullopt;
                caps = "audio/x-wma, wmaversion=(int)" + QByteArray::number(wmaVersion);
                stated.AudioStreams << Stream("WMA", channels);
            }
        } else if (guid == kAsfContentEncryption || guid == kAsfExtendedEncryption) {
            return std::nullopt;
        } else if (guid == kAsfHeaderExtension && b.mid(at, qsizetype(size)).indexOf(kAsfStreamProperties) >= 0) {
            return std::nullopt;
        }
        at += qsizetype(size);
    }
    if (!hasFileProperties || stated.AudioStreams.isEmpty()) return std::nullopt;
    return OneStream(duration, "WMA", stated.AudioStreams.first().Channels, caps.constData());
}

// An Ogg page at `at`: its granule position, serial number and the payload's place.
struct TOggPage {
    qint64 Granule = -1;
    quint32 Serial = 0;
    bool Start = false;   // beginning of a logical stream
    qsizetype Payload = 0, PayloadSize = 0, End = 0;
};

std::optional<TOggPage> OggPage(const QByteArray& b, qsizetype at)
{
    if (at + 27 > b.size() || b.mid(at, 4) != "OggS" || Byte(b, at + 4) != 0) return std::nullopt;
    TOggPage page;
    page.Start = Byte(b, at + 5) & 2;
    page.Granule = qint64(U64(b, at + 6));
    page.Serial = U32(b, at + 14);
    const int segments = Byte(b, at + 26);
    if (at + 27 + segments > b.size()) return std::nullopt;
    for (int i = 0; i < segments; ++i) page.PayloadSize += Byte(b, at + 27 + i);
    page.Payload = at + 27 + segments;
    page.End = page.Payload + page.PayloadSize;
    if (page.End > b.size()) return std::nullopt;
    return page;
}

// Ogg holding one Vorbis or Opus stream and nothing else: the last page's
// granule position is its length in samples.
std::optional<TStatedStreams> Ogg(const TFileBytes& file, const QByteArray& b)
{
    const std::optional<TOggPage> first = OggPage(b, 0);
    if (!first || !first->Start) return std::nullopt;
    // A second stream starts on the page right after the first.
    const std::optional<TOggPage> second = OggPage(b, first->End);
    if (!second || second->Start || second->Serial != first->Serial) return std::nullopt;
    const QByteArray head = b.mid(first->Payload, first->PayloadSize);
    quint32 rate = 0;
    int channels = 0;
    quint64 skip = 0;
    const char* codec = nullptr;
    const char* caps = nullptr;
    if (head.size() >= 30 && head.startsWith("\x01vorbis")) {
        channels = Byte(head, 11);
        rate = U32(head, 12);
        codec = "Vorbis";
        caps = "audio/x-vorbis";
    } else if (head.size() >= 19 && head.startsWith("OpusHead")) {
        channels = Byte(head, 9);
        skip = U16(head, 10);
        rate = 48000;
        codec = "Opus";
        caps = "audio/x-opus";
    } else {
        return std::nullopt;
    }
    // The last page of the stream; any other stream's page there means more than one.
    const qint64 tailStart = qMax<qint64>(0, file.Size() - kOggTailBytes);
    const QByteArray tail = file.Read(tailStart, kOggTailBytes);
    qint64 granule = -1;
    for (qsizetype at = tail.lastIndexOf("OggS"); at >= 0; at = at > 0 ? tail.lastIndexOf("OggS", at - 1) : -1) {
        const std::optional<TOggPage> page = OggPage(tail, at);
        if (!page || page->End != tail.size()) continue;
        if (page->Serial != first->Serial || page->Granule < 0) return std::nullopt;
        granule = page->Granule;
        break;
    }
    if (granule <= qint64(skip)) return std::nullopt;
    return OneStream(Length(quint64(granule) - skip, rate), codec, channels, caps);
}

// Chapters named in Vorbis comments come only through the decoding probe's tags.
bool CommentsMayNameChapters(const QByteArray& b)
{
    return b.contains("CHAPTER0") || b.contains("chapter0") || b.contains("Chapter0") || b.contains("CUESHEET=") ||
           b.contains("cuesheet=");
}

} // namespace

std::optional<TStatedStreams> ReadStatedStreams(const QString& path)
{
    const TFileBytes file(path);
    if (file.Size() <= 0) return std::nullopt;
    const QByteArray b = file.Read(0, kStartBytes);
    if (b.size() < 12) return std::nullopt;
    if (b.startsWith("RIFF")) return b.mid(8, 4) == "AVI " ? Avi(path, b) : Wave(file, b);
    if (b.startsWith("OggS")) return CommentsMayNameChapters(b) ? std::nullopt : Ogg(file, b);
    if (b.startsWith(kAsfHeader)) return Asf(b);
    const qsizetype start = Id3Length(b, 0);
    if (b.mid(start, 4) == "fLaC") return CommentsMayNameChapters(b) ? std::nullopt : Flac(b, start);
    return MpegAudio(b, start);
}
