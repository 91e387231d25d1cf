/*
 * Finds the chapter list of an MP4 or QuickTime file. It reads the top-level movie box whole and
 * splits it into nested boxes, then reads each track's id, its chapter references and, for text
 * tracks, its sample table. The first referenced track that yields chapters supplies them, with
 * each title read from the file at that sample's offset. Otherwise the list falls back to the
 * udta/chpl box. Every time is turned into 100-ns units.
 */
#include "extract/Mp4Chapters.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>

namespace {

// A box header is read as the file states it; a movie header larger than this is not believed.
constexpr qint64 kLargestMovieBox = 64LL * 1024 * 1024;
// Caps the samples read from any one track, so a stated count of billions builds no huge lists.
constexpr int kMostChapters = 10000;

quint32 Be32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}
quint64 Be64(const char* p) { return (quint64(Be32(p)) << 32) | Be32(p + 4); }

// The boxes in a span of bytes, each as its type and content.
// Bodies are views into the movie box, which is read once and outlives them.
struct TBox {
    QByteArray Type;
    QByteArrayView Body;
};
// Walks size/type headers from `from`. A size of 1 means a 64-bit size follows (16-byte header),
// and 0 means the box runs to the end of the data. Stops at the first box smaller than its header
// or reaching past the end, so a truncated tail still yields the boxes before it.
QList<TBox> Boxes(QByteArrayView data, qsizetype from = 0)
{
    QList<TBox> boxes;
    qsizetype at = from;
    while (at + 8 <= data.size()) {
        quint64 size = Be32(data.constData() + at);
        qsizetype header = 8;
        if (size == 1) {
            if (at + 16 > data.size()) break;
            size = Be64(data.constData() + at + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(data.size() - at);
        }
        // A size of at least the header also makes `at` advance by 8 or more each pass, so the
        // loop always ends.
        if (size < quint64(header) || size > quint64(data.size() - at)) break;
        boxes << TBox{data.sliced(at + 4, 4).toByteArray(), data.sliced(at + header, qsizetype(size) - header)};
        at += qsizetype(size);
    }
    return boxes;
}

// The body of the first child of that type, or an empty view. Because an empty parent gives an
// empty child, chains such as Child(Child(trak, "tref"), "chap") need no checks between steps.
QByteArrayView Child(QByteArrayView parent, const char* type, qsizetype from = 0)
{
    for (const TBox& box : Boxes(parent, from))
        if (box.Type == type) return box.Body;
    return {};
}

// What one track of the movie says that the chapters need.
struct TTrack {
    quint32 Id = 0;
    QList<quint32> ChapterTracks;   // tref/chap
    quint32 TimeScale = 0;
    QByteArray Handler;
    QList<quint64> Durations;       // per sample, in TimeScale units
    QList<quint64> Offsets;         // per sample, in the file
    QList<quint32> Sizes;
};

// Durations come from stts count/delta pairs, sizes from stsz (one fixed size or one per sample),
// and offsets from walking the stsc runs over the stco or co64 chunk offsets. Returns false when a
// table is shorter than its stated entry count.
bool ReadSampleTable(QByteArrayView stbl, TTrack& track)
{
    const QByteArrayView stts = Child(stbl, "stts");
    const QByteArrayView stsz = Child(stbl, "stsz");
    const QByteArrayView stsc = Child(stbl, "stsc");
    QByteArrayView stco = Child(stbl, "stco");
    // Without stco the offsets are 64-bit, in co64, and each entry takes 8 bytes.
    const bool wide = stco.isEmpty();
    if (wide) stco = Child(stbl, "co64");
    if (stts.size() < 8 || stsz.size() < 12 || stsc.size() < 8 || stco.size() < 8) return false;

    const quint32 timeEntries = Be32(stts.constData() + 4);
    if (8 + qint64(timeEntries) * 8 > stts.size()) return false;
    for (quint32 i = 0; i < timeEntries; ++i) {
        const quint32 count = Be32(stts.constData() + 8 + i * 8);
        const quint32 delta = Be32(stts.constData() + 12 + i * 8);
        for (quint32 n = 0; n < count && track.Durations.size() < kMostChapters; ++n) track.Durations << delta;
    }
    const quint32 fixedSize = Be32(stsz.constData() + 4);
    const quint32 samples = std::min<quint32>(Be32(stsz.constData() + 8), kMostChapters);
    // Per-sample sizes exist only when the fixed size is 0, so only then must the table hold them.
    if (fixedSize == 0 && 12 + qint64(samples) * 4 > stsz.size()) return false;
    for (quint32 i = 0; i < samples; ++i) track.Sizes << (fixedSize ? fixedSize : Be32(stsz.constData() + 12 + i * 4));

    const quint32 chunks = Be32(stco.constData() + 4);
    const int step = wide ? 8 : 4;
    if (8 + qint64(chunks) * step > stco.size()) return false;
    const quint32 runs = Be32(stsc.constData() + 4);
    if (8 + qint64(runs) * 12 > stsc.size()) return false;
    // Each run of chunks holds the same number of samples, laid one after the other.
    quint32 sample = 0;
    for (quint32 run = 0; run < runs && sample < samples; ++run) {
        const quint32 first = Be32(stsc.constData() + 8 + run * 12);
        const quint32 perChunk = Be32(stsc.constData() + 12 + run * 12);
        // A run reaches up to the next run's first chunk, and the last run reaches through the
        // final chunk. With runs (1, 2 per chunk) and (3, 1 per chunk) over 4 chunks, the run
        // gives 2+2+1+1 = 6 samples.
        const quint32 last = run + 1 < runs ? Be32(stsc.constData() + 8 + (run + 1) * 12) : chunks + 1;
        // Chunk numbers start at 1, so a first chunk of 0 would index before the table.
        if (first == 0 || last < first) return false;
        for (quint32 chunk = first; chunk < last && chunk <= chunks && sample < samples; ++chunk) {
            const char* entry = stco.constData() + 8 + (chunk - 1) * step;
            quint64 offset = wide ? Be64(entry) : Be32(entry);
            for (quint32 n = 0; n < perChunk && sample < samples; ++n, ++sample) {
                track.Offsets << offset;
                // Samples in a chunk lie back to back, so each starts where the previous one
                // ended.
                offset += track.Sizes[sample];
            }
        }
    }
    // The table is only complete when every sample size got an offset and there is at least one
    // duration.
    return track.Offsets.size() == track.Sizes.size() && !track.Durations.isEmpty();
}

TTrack ReadTrack(QByteArrayView trak)
{
    TTrack track;
    const QByteArrayView tkhd = Child(trak, "tkhd");
    // Version 1 headers carry 64-bit creation and modification times, which moves the id (and
    // below, the time scale) from offset 12 to 20.
    if (tkhd.size() >= 24) track.Id = Be32(tkhd.constData() + (tkhd[0] == 1 ? 20 : 12));
    const QByteArrayView chap = Child(Child(trak, "tref"), "chap");
    for (qsizetype at = 0; at + 4 <= chap.size(); at += 4) track.ChapterTracks << Be32(chap.constData() + at);
    const QByteArrayView mdia = Child(trak, "mdia");
    const QByteArrayView mdhd = Child(mdia, "mdhd");
    if (mdhd.size() >= 24) track.TimeScale = Be32(mdhd.constData() + (mdhd[0] == 1 ? 20 : 12));
    const QByteArrayView hdlr = Child(mdia, "hdlr");
    if (hdlr.size() >= 12) track.Handler = hdlr.sliced(8, 4).toByteArray();
    // Only text and sbtl tracks read samples; the rest keep empty lists and give no chapters.
    if (track.Handler == "text" || track.Handler == "sbtl")
        ReadSampleTable(Child(Child(mdia, "minf"), "stbl"), track);
    return track;
}

// A sample is a 16-bit big-endian length and then the text, with the length clipped to the bytes
// present. A byte-order mark selects UTF-16; otherwise the text is read as UTF-8. Bytes 00 05
// "Intro" give "Intro".
QString SampleText(const QByteArray& sample)
{
    if (sample.size() < 2) return {};
    const int length = std::min<int>((uchar(sample[0]) << 8) | uchar(sample[1]), int(sample.size()) - 2);
    const QByteArray text = sample.mid(2, length);
    if (text.startsWith("\xFE\xFF")) return QStringDecoder(QStringDecoder::Utf16BE)(text.mid(2));
    if (text.startsWith("\xFF\xFE")) return QStringDecoder(QStringDecoder::Utf16LE)(text.mid(2));
    return QString::fromUtf8(text);
}

// Each sample becomes one chapter, and its start is the running sum of durations scaled by 10^7 /
// TimeScale. At TimeScale 1000, durations 60000 and 30000 give 0–600000000 and
// 600000000–900000000. Samples over 4096 bytes, or ones whose seek fails, keep an empty title.
TChapterList ChapterTrack(QFile& file, const TTrack& track)
{
    TChapterList chapters;
    if (track.TimeScale == 0) return chapters;
    quint64 time = 0;
    for (qsizetype i = 0; i < track.Offsets.size() && i < track.Durations.size(); ++i) {
        TChapter chapter;
        chapter.Start = qint64(time * 10000000 / track.TimeScale);
        time += track.Durations[i];
        chapter.End = qint64(time * 10000000 / track.TimeScale);
        if (track.Sizes[i] <= 4096 && file.seek(qint64(track.Offsets[i])))
            chapter.Title = SampleText(file.read(track.Sizes[i])).trimmed();
        chapters << chapter;
    }
    return chapters;
}

// The movie box, read whole; empty when the file is no MP4 or has none.
QByteArray MovieBox(QFile& file)
{
    // Sixteen bytes, so a 64-bit size fits after the type.
    char head[16] = {};
    if (file.read(head, 8) != 8) return {};
    // Every MP4 this reads starts with one of these.
    static const char* const firsts[] = {"ftyp", "moov", "free", "skip", "wide", "mdat", "pnot"};
    if (std::none_of(std::begin(firsts), std::end(firsts), [&](const char* t) { return std::memcmp(head + 4, t, 4) == 0; }))
        return {};
    qint64 at = 0;
    const qint64 end = file.size();
    // Clearing the header before each read keeps a short read near the end from leaving stale size
    // bytes.
    while (at + 8 <= end && file.seek(at) && (std::memset(head, 0, sizeof head), file.read(head, 16) >= 8)) {
        quint64 size = Be32(head);
        qint64 header = 8;
        if (size == 1) {
            size = Be64(head + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(end - at);
        }
        if (size < quint64(header) || size > quint64(end - at)) return {};
        if (std::memcmp(head + 4, "moov", 4) == 0) {
            if (qint64(size) > kLargestMovieBox || !file.seek(at + header)) return {};
            return file.read(qint64(size) - header);
        }
        at += qint64(size);
    }
    return {};
}

} // namespace

// A version 1 box has four more header bytes before the count byte. Each entry is an 8-byte start
// and a length-prefixed UTF-8 title, and no End is set. Stops at the first truncated entry and
// keeps those before it.
TChapterList ParseNeroChapters(QByteArrayView box)
{
    TChapterList chapters;
    if (box.size() < 5) return chapters;
    qsizetype at = box[0] == 1 ? 8 : 4;
    if (at >= box.size()) return chapters;
    const int count = uchar(box[at++]);
    for (int i = 0; i < count && at + 9 <= box.size(); ++i) {
        TChapter chapter;
        chapter.Start = qint64(Be64(box.constData() + at));   // already in 100-ns units
        const int length = uchar(box[at + 8]);
        at += 9;
        if (at + length > box.size()) break;
        chapter.Title = QString::fromUtf8(box.constData() + at, length).trimmed();
        at += length;
        chapters << chapter;
    }
    return chapters;
}

// Tracks are keyed by id, so a later duplicate id replaces the earlier one. References are tried
// in track order, and unknown ids are skipped. A file that cannot be opened or has no movie box
// gives an empty list.
TChapterList ReadMp4Chapters(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray moov = MovieBox(file);
    if (moov.isEmpty()) return {};
    QHash<quint32, TTrack> tracks;
    QList<quint32> chapterIds;
    for (const TBox& box : Boxes(moov)) {
        if (box.Type != "trak") continue;
        const TTrack track = ReadTrack(box.Body);
        tracks.insert(track.Id, track);
        chapterIds << track.ChapterTracks;
    }
    for (const quint32 id : chapterIds) {
        const auto found = tracks.constFind(id);
        if (found == tracks.constEnd()) continue;
        TChapterList chapters = ChapterTrack(file, *found);
        if (!chapters.isEmpty()) return chapters;
    }
    return ParseNeroChapters(Child(Child(moov, "udta"), "chpl"));
}
