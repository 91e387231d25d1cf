// Chapters read from every form a source carries them in: the readers on
// their own, and the probe on small generated files.
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include "extract/CueSheet.h"
#include "extract/MediaProbe.h"
#include "extract/Mp4Chapters.h"
#include "support/ChapteredMedia.h"

using namespace Qt::StringLiterals;

// Registers the chapter list with Qt's meta-type system so it can be a QTest data column.
Q_DECLARE_METATYPE(TChapterList)

namespace {

// Converts seconds to 100 ns units, rounded to the nearest unit: 1.2 s becomes 12,000,000; an end
// of 0 stands for no end given.
TChapter At(double seconds, const QString& title, double end = 0, const QString& performer = {})
{
    return TChapter{qint64(seconds * 1e7 + 0.5), qint64(end * 1e7 + 0.5), title, performer};
}

// Formats chapters as seconds and quoted strings for QVERIFY2 failure messages.
QString Describe(const TChapterList& chapters)
{
    QStringList lines;
    for (const TChapter& c : chapters)
        lines << u"%1-%2 \"%3\" \"%4\""_s.arg(c.Start / 1e7).arg(c.End / 1e7).arg(c.Title, c.Performer);
    return lines.join(u"; "_s);
}

} // namespace

class TestChapters : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private Q_SLOTS:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void cueSheets_data()
    {
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<QString>("audioFile");
        QTest::addColumn<TChapterList>("expected");   // as read, before ordering
        // The sheet names a different file, yet with a single FILE its tracks are taken; the INDEX
        // 00 pregap does not set a start.
        QTest::newRow("one file, INDEX 00 passed by")
            << chaptered::CueSheet(u"x.wav"_s) << u"disc.flac"_s
            << TChapterList{At(0, u"Opening"_s), At(1.2, u"Middle Ünïcode"_s, 0, u"Guest"_s), At(2.8, u"Close"_s)};
        // Only tracks under the FILE matching the source's base name count, quoted or not; INDEX
        // 01:00:37 is minutes, seconds and frames of 1/75 s, so 60 + 37/75 = 60.493 s.
        QTest::newRow("several files: only the one named like the source")
            << QByteArray("FILE \"a.wav\" WAVE\n TRACK 01 AUDIO\n  TITLE One\n  INDEX 01 00:00:00\n"
                          "FILE b.wav WAVE\n TRACK 02 AUDIO\n  TITLE \"Two\"\n  INDEX 01 00:00:00\n"
                          " TRACK 03 AUDIO\n  TITLE \"Three\"\n  INDEX 01 01:00:37\n")
            << u"b.flac"_s << TChapterList{At(0, u"Two"_s), At(60 + 37 / 75.0, u"Three"_s)};
        // The byte \xE9 is read as Latin-1 é; the MODE1 data track and track 3, which has no INDEX
        // 01, give no chapter.
        QTest::newRow("Latin-1, data track and track without INDEX 01 left out")
            << QByteArray("FILE \"d.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                          "TRACK 02 AUDIO\nTITLE \"Caf\xE9\"\nINDEX 01 00:10:00\nTRACK 03 AUDIO\nTITLE \"Lost\"\n")
            << u"d.bin"_s << TChapterList{At(10, u"Café"_s)};
        // Text that is no cue sheet yields an empty list.
        QTest::newRow("not a cue sheet") << QByteArray("hello\nworld\n") << QString() << TChapterList{};
    }

    void cueSheets()
    {
        QFETCH(QByteArray, sheet);
        QFETCH(QString, audioFile);
        QFETCH(TChapterList, expected);
        const TChapterList read = ParseCueSheet(sheet, audioFile);
        QVERIFY2(read == expected, qPrintable(Describe(read)));
    }

    void comments_data()
    {
        QTest::addColumn<QStringList>("comments");
        QTest::addColumn<TChapterList>("expected");
        // CHAPTERnnn keys pair with CHAPTERnnnNAME whatever their case or order; 00:01:02.5 is
        // 62.5 s, and unrelated tags such as ARTIST are ignored.
        QTest::newRow("numbered from 0, names in any case, out of order")
            << QStringList{u"CHAPTER001=00:01:02.5"_s, u"chapter000=00:00:00.000"_s, u"CHAPTER000NAME=Intro"_s,
                           u"CHAPTER001NAME=Talk"_s, u"ARTIST=Someone"_s}
            << TChapterList{At(0, u"Intro"_s), At(62.5, u"Talk"_s)};
        // CHAPTER002NAME has no CHAPTER002 time and is dropped; a one-digit hour works, 1:00:00.25
        // giving 3600.25 s, and untitled chapters keep an empty title.
        QTest::newRow("a name without a time is no chapter")
            << QStringList{u"CHAPTER001=00:00:00"_s, u"CHAPTER002NAME=Orphan"_s, u"CHAPTER003=1:00:00.25"_s}
            << TChapterList{At(0, {}), At(3600.25, {})};
        // A CUESHEET comment is read as a cue sheet and yields the same chapters as the first
        // cueSheets row.
        QTest::newRow("a cue sheet comment")
            << QStringList{u"CUESHEET="_s + QString::fromUtf8(chaptered::CueSheet(u"x.wav"_s))}
            << TChapterList{At(0, u"Opening"_s), At(1.2, u"Middle Ünïcode"_s, 0, u"Guest"_s), At(2.8, u"Close"_s)};
    }

    void comments()
    {
        QFETCH(QStringList, comments);
        QFETCH(TChapterList, expected);
        const TChapterList read = ParseChapterComments(comments);
        QVERIFY2(read == expected, qPrintable(Describe(read)));
    }

    void ordering_data()
    {
        QTest::addColumn<TChapterList>("chapters");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<TChapterList>("expected");
        // The chapters are sorted by start; a missing end is filled from the next start, or from
        // the length, 8e7 units, 8 s, for the last.
        QTest::newRow("ends from the next start and the length")
            << TChapterList{At(5, u"b"_s), At(0, u"a"_s)} << qint64(8e7)
            << TChapterList{At(0, u"a"_s, 5), At(5, u"b"_s, 8)};
        // The later chapter repeating start 0 is dropped, b's end of 20 s is cut to the 8 s
        // length, and c, starting at 9 s, lies past the end and goes.
        QTest::newRow("past the end and repeated starts go")
            << TChapterList{At(0, u"a"_s, 3), At(0, u"again"_s), At(3, u"b"_s, 20), At(9, u"c"_s)} << qint64(8e7)
            << TChapterList{At(0, u"a"_s, 3), At(3, u"b"_s, 8)};
        // A single chapter gives an empty list rather than one spanning the whole file.
        QTest::newRow("one chapter divides nothing") << TChapterList{At(0, u"all"_s)} << qint64(8e7) << TChapterList{};
    }

    void ordering()
    {
        QFETCH(TChapterList, chapters);
        QFETCH(qint64, length);
        QFETCH(TChapterList, expected);
        const TChapterList ordered = OrderedChapters(chapters, length);
        QVERIFY2(ordered == expected, qPrintable(Describe(ordered)));
    }

    void neroBox()
    {
        // Version 1, four reserved bytes, two chapters.
        QByteArray box("\x01\0\0\0\0\0\0\0\x02", 9);
        // Each entry is an 8-byte start in 100 ns units, then a length byte and that many bytes of
        // title.
        box += QByteArray("\0\0\0\0\0\0\0\0", 8) + char(3) + "One";
        box += QByteArray("\0\0\0\0\x01\xC9\xC3\x80", 8) + char(3) + "Two";   // 30,000,000 = 3 s
        const TChapterList read = ParseNeroChapters(box);
        QVERIFY2(read == (TChapterList{At(0, u"One"_s), At(3, u"Two"_s)}), qPrintable(Describe(read)));
        // Twelve bytes end inside the first entry's start, and the result is empty rather than a
        // partial chapter.
        QVERIFY(ParseNeroChapters(box.left(12)).isEmpty());
    }

    // The probe finds the three chapters of each form, with their titles and times.
    void probe_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"mkv", "mp4", "m4b-track", "m4b-nero", "ogg", "opus", "flac", "flac-cuesheet",
                                 "flac-cue", "wav-cue"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    void probe()
    {
        QFETCH(QString, kind);
        // Each kind gets its own folder, so files made for one kind never sit beside another's.
        const QString folder = dir_.filePath(kind);
        QVERIFY(QDir().mkpath(folder));
        QString path;
        const QByteArray failed = chaptered::Make(folder, kind, &path);
        QVERIFY2(failed.isEmpty(), failed.constData());
        const TProbeResult result = ProbeMedia(path);
        QVERIFY2(result.Playable(), qPrintable(result.Failure->Detail));
        const TChapterList& chapters = result.Chapters;
        QVERIFY2(chapters.size() == 3, qPrintable(Describe(chapters)));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(chapters[i].Title, chaptered::kTitles[i]);
            // Start / 10000 converts 100 ns units to milliseconds; a 1 ms tolerance allows for
            // rounding in the containers.
            QVERIFY2(qAbs(chapters[i].Start / 10000 - chaptered::kStartsMs[i]) <= 1, qPrintable(Describe(chapters)));
            // A chapter should end where the next starts, and the last at the length of the sound.
            const qint64 end = i < 2 ? chaptered::kStartsMs[i + 1] : chaptered::kLengthMs;
            // The last one ends with the sound, which the codec may round up a little.
            QVERIFY2(qAbs(chapters[i].End / 10000 - end) <= (i < 2 ? 1 : 30), qPrintable(Describe(chapters)));
        }
        // The list takes them over.
        TSourceEntry entry;
        // The source entry must hold the same chapters the probe returned.
        TakeProbe(entry, result);
        QCOMPARE(entry.Chapters, chapters);
    }

    // A damaged or cut-short movie box gives what it can, or nothing, and never reads out of bounds.
    void damagedMp4()
    {
        const QString folder = dir_.filePath(u"damaged"_s);
        QVERIFY(QDir().mkpath(folder));
        QString path;
        const QByteArray failed = chaptered::Make(folder, u"m4b-track"_s, &path);
        QVERIFY2(failed.isEmpty(), failed.constData());
        QFile original(path);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray whole = original.readAll();
        // A box's 4-byte size field precedes its type, so this is the offset where the movie box
        // starts.
        const qsizetype movie = whole.indexOf("moov") - 4;
        QVERIFY(movie > 0);
        const QString damaged = folder + u"/damaged.m4b"_s;
        // A fixed seed makes every run damage the file the same way, so a failure can be repeated.
        QRandomGenerator random(34);
        for (int round = 0; round < 300; ++round) {
            QByteArray bytes = whole;
            // Every third round cuts the file at a random point from the movie box on; the others
            // overwrite 1 to 4 random bytes in that range.
            if (round % 3 == 0) {
                bytes.truncate(movie + random.bounded(int(whole.size() - movie)));
            } else {
                for (int n = 0; n < 1 + round % 4; ++n)
                    bytes[movie + random.bounded(int(whole.size() - movie))] = char(random.bounded(256));
            }
            QVERIFY(chaptered::Write(damaged, bytes));
            // Damage may lose chapters, but never yields more than the three the file was made
            // with.
            QVERIFY(ReadMp4Chapters(damaged).size() <= 3);
        }
    }

    // A file without chapters has none, also with a cue sheet for another file beside it.
    void none()
    {
        const QString folder = dir_.filePath(u"none"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + u"/plain.flac"_s;
        // The helper reports failure as non-empty text, so an empty result means the plain FLAC
        // was made.
        QVERIFY(chaptered::Ffmpeg({path}).isEmpty());
        // A cue sheet naming other.flac sits beside plain.flac and must not give it chapters.
        QVERIFY(chaptered::Write(folder + u"/other.cue"_s, chaptered::CueSheet(u"other.flac"_s)));
        const TProbeResult result = ProbeMedia(path);
        QVERIFY(result.Playable());
        QVERIFY2(result.Chapters.isEmpty(), qPrintable(Describe(result.Chapters)));
        // The MP4 chapter reader, given a FLAC file, finds nothing.
        QVERIFY(ReadMp4Chapters(path).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestChapters)
#include "tst_chapters.moc"
