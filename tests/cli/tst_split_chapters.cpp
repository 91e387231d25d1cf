// quillmere-batch --split-chapters: one MP3 per chapter of a chaptered source,
// in a folder named after it, tagged as the tracks of an album; the parts
// hold together exactly the samples of the whole and join without a gap.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <csignal>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include "support/ChapteredMedia.h"
#include "support/TestSupport.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Converts through UTF-8 so that non-ASCII titles survive.
QString Text(const TagLib::String& text) { return QString::fromStdString(text.to8Bit(true)); }

// The MP3's title, album, artist, track and ReplayGain frames, one "KEY=value" each; why not, when unreadable.
QStringList TagsOf(const QString& mp3)
{
    TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
    if (!file.isValid() || !file.hasID3v2Tag()) return {u"no ID3v2 tag in "_s + mp3};
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    const auto frame = [&](const char* id) {
        const TagLib::ID3v2::FrameList frames = tag->frameList(id);
        // Only the first frame of each id is read.
        return frames.isEmpty() ? QString() : Text(frames.front()->toString());
    };
    const auto user = [&](const char* description) {
        auto* f = TagLib::ID3v2::UserTextIdentificationFrame::find(tag, description);
        // A TXXX frame's field list holds the description first and the value second, hence index
        // 1 and the size check.
        return f && f->fieldList().size() > 1 ? Text(f->fieldList()[1]) : QString();
    };
    return {u"TIT2="_s + frame("TIT2"), u"TALB="_s + frame("TALB"), u"TPE1="_s + frame("TPE1"),
            u"TRCK="_s + frame("TRCK"), u"CHAP="_s + QString::number(tag->frameList("CHAP").size()),
            u"TRACK_GAIN="_s + user("REPLAYGAIN_TRACK_GAIN"), u"TRACK_PEAK="_s + user("REPLAYGAIN_TRACK_PEAK"),
            u"ALBUM_GAIN="_s + user("REPLAYGAIN_ALBUM_GAIN"), u"ALBUM_PEAK="_s + user("REPLAYGAIN_ALBUM_PEAK")};
}

// The samples a gapless decoder gives (ffmpeg trims the encoder's delay and
// padding by the MP3's LAME header), mono 16-bit; empty with *problem when it fails.
QVector<qint16> Decoded(const QString& file, QString* problem)
{
    QProcess ffmpeg;
    // There is no -ar option, so samples keep the file's own rate. The whole and the parts decode
    // alike and can be compared sample by sample.
    ffmpeg.start(u"ffmpeg"_s, {u"-nostdin"_s, u"-loglevel"_s, u"error"_s, u"-i"_s, file, u"-ac"_s, u"1"_s, u"-f"_s,
                               u"s16le"_s, u"-"_s});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        *problem = u"ffmpeg cannot decode "_s + file + u": "_s + QString::fromUtf8(ffmpeg.readAllStandardError());
        return {};
    }
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    // Each sample is two bytes. A stray odd byte is dropped by the division, and memcpy copies
    // exactly size * 2 bytes.
    QVector<qint16> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.constData(), size_t(samples.size()) * 2);
    return samples;
}

// Holds one quillmere-batch run: Exit is its status code, or -1 when it did not end normally, plus
// both output streams in full.
struct TRun {
    int Exit = -1;
    QByteArray Out, Err;
};

} // namespace

class TestSplitChapters : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString Program() const { return dir_.filePath(u"bin/quillmere-batch"_s); }

    TRun Batch(const QStringList& args)
    {
        QProcess batch;
        batch.start(Program(), args);
        TRun run;
        // After five minutes the program is killed and reaped, so the run returns Exit -1 along
        // with whatever it printed.
        if (!batch.waitForFinished(300000)) batch.kill(), batch.waitForFinished();
        run.Exit = batch.exitStatus() == QProcess::NormalExit ? batch.exitCode() : -1;
        run.Out = batch.readAllStandardOutput();
        run.Err = batch.readAllStandardError();
        return run;
    }

    // Keeps, in order, the --json lines whose "type" equals the one given. Lines that do not parse
    // become empty objects and are left out.
    static QList<QJsonObject> Objects(const QByteArray& out, const char* type)
    {
        QList<QJsonObject> objects;
        for (const QByteArray& line : out.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(u"type"_s).toString() == QLatin1String(type)) objects << o;
        }
        return objects;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY(QDir(dir_.path()).mkpath(u"bin"_s));
        QVERIFY(QFile::copy(BinDir() + u"/quillmere-batch"_s, Program()));
        QFile::setPermissions(Program(), QFile::ReadOwner | QFile::ExeOwner);
        QVERIFY(QFile::copy(SourceDir() + u"/data/quillmere.dat"_s, dir_.filePath(u"bin/quillmere.dat"_s)));
    }

    void splitsIntoChapters_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("album");
        QTest::addColumn<QString>("secondArtist");
        // album is the TALB every part must carry. secondArtist, when not empty, is chapter 2's
        // TPE1; an empty one skips that check.
        QTest::newRow("mkv") << u"mkv"_s << u"Chaptered"_s << QString();
        QTest::newRow("flac-cue") << u"flac-cue"_s << u"disc"_s << u"Guest"_s;
    }

    // A row per chapter on the command line, a tagged MP3 per chapter, and
    // between them every sample of the whole, joined without a gap.
    void splitsIntoChapters()
    {
        QFETCH(QString, kind);
        QFETCH(QString, album);
        QFETCH(QString, secondArtist);
        const QString folder = dir_.filePath(kind);
        QVERIFY(QDir().mkpath(folder));
        QString source;
        // chaptered::Make writes the chaptered source of this kind into the folder, sets source,
        // and returns a non-empty message on failure.
        const QByteArray failed = chaptered::Make(folder, kind, &source);
        QVERIFY2(failed.isEmpty(), failed.constData());

        const TRun split = Batch({u"--split-chapters"_s, u"--json"_s, u"--overwrite"_s, u"yes"_s, u"--output-dir"_s,
                                  folder + u"/split"_s, source});
        QVERIFY2(split.Exit == 0, split.Err.constData());
        const QList<QJsonObject> rows = Objects(split.Out, "source");
        // One source gives three "source" rows, one per chapter, yet the summary counts it once.
        QVERIFY2(rows.size() == 3, split.Out.constData());
        const QJsonObject summary = Objects(split.Out, "summary").value(0);
        QVERIFY2(summary.value(u"converted"_s).toInt() == 1, split.Out.constData());

        const QString base = QFileInfo(source).completeBaseName();
        QStringList parts;
        for (int i = 0; i < 3; ++i) {
            const QJsonObject chapter = rows[i].value(u"chapter"_s).toObject();
            QCOMPARE(chapter.value(u"number"_s).toInt(), i + 1);
            QCOMPARE(chapter.value(u"title"_s).toString(), chaptered::kTitles[i]);
            // A chapter ends where the next one starts, and the last ends at the source's length.
            const double end = i < 2 ? chaptered::kStartsMs[i + 1] : chaptered::kLengthMs;
            // The JSON gives seconds, compared here in milliseconds with 26 ms of slack. A start
            // of 0.020 s against an expected 0 passes; 0.030 s fails.
            QVERIFY2(qAbs(chapter.value(u"start"_s).toDouble() * 1000 - chaptered::kStartsMs[i]) <= 26 &&
                         qAbs(chapter.value(u"end"_s).toDouble() * 1000 - end) <= 26,
                     QJsonDocument(rows[i]).toJson().constData());
            // Parts go to split/<base>/, named by a two-digit number and the title: chapter 1
            // titled T becomes "01 T.mp3".
            const QString mp3 = u"%1/split/%2/%3 %4.mp3"_s.arg(folder, base).arg(i + 1, 2, 10, QChar(u'0')).arg(chaptered::kTitles[i]);
            QCOMPARE(rows[i].value(u"mp3"_s).toString(), mp3);
            QCOMPARE(rows[i].value(u"outcome"_s).toString(), u"converted"_s);
            parts << mp3;
            const QStringList tags = TagsOf(mp3);
            // Each part needs its title, the album, an "n/3" track number, no CHAP frames, and
            // both a track and an album gain written as a number followed by " dB".
            QVERIFY2(tags.contains(u"TIT2="_s + chaptered::kTitles[i]) && tags.contains(u"TALB="_s + album) &&
                         tags.contains(u"TRCK=%1/3"_s.arg(i + 1)) && tags.contains(u"CHAP=0"_s) &&
                         tags.filter(QRegularExpression(u"^(TRACK|ALBUM)_GAIN=-?[0-9.]+ dB$"_s)).size() == 2,
                     qPrintable(tags.join(u"; "_s)));
            if (i == 1 && !secondArtist.isEmpty()) QVERIFY2(tags.contains(u"TPE1="_s + secondArtist), qPrintable(tags.join(u"; "_s)));
        }

        // The same source whole, for the samples the parts must add up to.
        const TRun whole = Batch({u"--json"_s, u"--overwrite"_s, u"yes"_s, u"--output-dir"_s, folder + u"/whole"_s, source});
        QVERIFY2(whole.Exit == 0, whole.Err.constData());
        QString problem;
        const QVector<qint16> all = Decoded(u"%1/whole/%2.mp3"_s.arg(folder, base), &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // The parts' album gain and peak are the whole's track gain and peak.
        const QStringList wholeTags = TagsOf(u"%1/whole/%2.mp3"_s.arg(folder, base));
        for (const QString& part : parts) {
            const QStringList tags = TagsOf(part);
            // Compared as text, so the figures must agree to the last digit written.
            for (const QString& figure : {u"GAIN="_s, u"PEAK="_s})
                QVERIFY2(tags.filter(u"ALBUM_"_s + figure).value(0).section(u'=', 1) ==
                             wholeTags.filter(u"TRACK_"_s + figure).value(0).section(u'=', 1),
                         qPrintable(tags.join(u"; "_s) + u" / whole: "_s + wholeTags.join(u"; "_s)));
        }

        QVector<qint16> joined;
        QList<qsizetype> seams;
        // Parts are joined in chapter order, and seams records the running length after each one.
        // With parts of 1000, 2000 and 1500 samples it holds 1000, 3000 and 4500; removing the
        // last leaves only the two real joins.
        for (const QString& part : parts) {
            const QVector<qint16> samples = Decoded(part, &problem);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            joined += samples;
            seams << joined.size();
        }
        seams.removeLast();
        // One MP3 frame is 1152 samples; the encoder's delay and padding are trimmed by the decoder.
        qInfo("whole: %lld samples, parts: %lld samples (%lld apart); seams at %s", qlonglong(all.size()),
              qlonglong(joined.size()), qlonglong(joined.size() - all.size()),
              qPrintable([&] { QStringList s; for (qsizetype at : seams) s << QString::number(at); return s.join(u", "_s); }()));
        // The lengths may differ by at most one frame's 1152 samples.
        QVERIFY2(qAbs(joined.size() - all.size()) <= 1152, qPrintable(u"whole %1, parts %2"_s.arg(all.size()).arg(joined.size())));
        // No gap and no click: near the seams the parts differ from the whole by
        // no more than the coding noise differs elsewhere.
        const qsizetype n = std::min(joined.size(), all.size());
        int nearSeams = 0, elsewhere = 0;
        // Over the shorter length, the largest absolute difference is kept in two maxima: one for
        // samples within 2048 of any seam, one for all others. The conditional expression picks
        // which maximum to update, since both of its arms are lvalues.
        for (qsizetype i = 0; i < n; ++i) {
            const int difference = qAbs(int(joined[i]) - int(all[i]));
            const bool near = std::any_of(seams.begin(), seams.end(), [i](qsizetype at) { return qAbs(i - at) < 2048; });
            (near ? nearSeams : elsewhere) = std::max(near ? nearSeams : elsewhere, difference);
        }
        qInfo("largest difference between the joined parts and the whole: %d near the seams, %d elsewhere (full scale 32767)",
              nearSeams, elsewhere);
        // The largest difference near the seams may be twice the largest elsewhere, with a floor
        // of 64. So 20 elsewhere allows 64, and 100 allows 200.
        QVERIFY2(nearSeams <= std::max(2 * elsewhere, 64), qPrintable(u"%1 near the seams, %2 elsewhere"_s.arg(nearSeams).arg(elsewhere)));

        // Again, its MP3s standing: the line format says "SOURCE -> MP3" once per chapter.
        const TRun again = Batch({u"--split-chapters"_s, u"--overwrite"_s, u"yes"_s, u"--output-dir"_s, folder + u"/split"_s, source});
        QVERIFY2(again.Exit == 0, again.Err.constData());
        QByteArray expected;
        for (const QString& part : parts) expected += source.toUtf8() + " -> " + part.toUtf8() + '\n';
        QCOMPARE(again.Out, expected);
    }

    // Normalised, every chapter is scaled by the whole source's figure (a
    // chapter scaled on its own would jump in level at the seams), and the
    // tags describe the scaled sound.
    void normalizedChaptersShareOneScale()
    {
        const QString folder = dir_.filePath(u"normalized"_s);
        QVERIFY(QDir().mkpath(folder));
        QString source;
        const QByteArray failed = chaptered::Make(folder, u"mkv"_s, &source);
        QVERIFY2(failed.isEmpty(), failed.constData());
        // Collects the value after every "--scale" in a verbose run's output.
        const auto scales = [](const TRun& run) {
            QStringList found;
            const QRegularExpression scale(u"--scale (\\S+)"_s);
            for (auto it = scale.globalMatch(QString::fromUtf8(QByteArray(run.Out + run.Err))); it.hasNext();) found << it.next().captured(1);
            return found;
        };
        const TRun whole = Batch({u"--normalize"_s, u"-v"_s, u"--output-dir"_s, folder + u"/whole"_s, source});
        // The whole conversion must show exactly one scale. The split run must show that same
        // value three times.
        QVERIFY2(whole.Exit == 0 && scales(whole).size() == 1, QByteArray(whole.Out + whole.Err).constData());
        const TRun split = Batch({u"--normalize"_s, u"--split-chapters"_s, u"-v"_s, u"--output-dir"_s, folder + u"/split"_s, source});
        QVERIFY2(split.Exit == 0, QByteArray(split.Out + split.Err).constData());
        QCOMPARE(scales(split), QStringList(3, scales(whole).first()));
        const QStringList wholeTags = TagsOf(u"%1/whole/%2.mp3"_s.arg(folder, QFileInfo(source).completeBaseName()));
        // Scaled to the reference, the whole MP3's track gain must read exactly "0.00 dB", and
        // every part's album gain must repeat it.
        const QString wholeGain = wholeTags.filter(u"TRACK_GAIN="_s).value(0).section(u'=', 1);
        QVERIFY2(wholeGain == u"0.00 dB"_s, qPrintable(wholeTags.join(u"; "_s)));
        // Walks split/ and its subfolder, counting the MP3s, of which there must be three.
        QDirIterator parts(folder + u"/split"_s, {u"*.mp3"_s}, QDir::Files, QDirIterator::Subdirectories);
        int count = 0;
        for (; parts.hasNext(); ++count) {
            const QStringList tags = TagsOf(parts.next());
            QVERIFY2(tags.contains(u"ALBUM_GAIN="_s + wholeGain), qPrintable(tags.join(u"; "_s)));
        }
        QCOMPARE(count, 3);
    }

    // Two sources of one name into one folder: the second's chapters are
    // numbered as any clash; run again with --overwrite no, every chapter's
    // MP3 is kept and the source counts as skipped.
    void namesClashAndStand()
    {
        const QString folder = dir_.filePath(u"clash"_s);
        QStringList sources;
        for (const QString& sub : {u"a"_s, u"b"_s}) {
            QVERIFY(QDir().mkpath(folder + u'/' + sub));
            QString made;
            const QByteArray failed = chaptered::Make(folder + u'/' + sub, u"mkv"_s, &made);
            QVERIFY2(failed.isEmpty(), failed.constData());
            sources << made;
        }
        const QStringList common{u"--split-chapters"_s, u"-j1"_s, u"--flat"_s, u"--output-dir"_s, folder + u"/out"_s};
        const TRun first = Batch(common + QStringList{u"--overwrite"_s, u"yes"_s} + sources);
        QVERIFY2(first.Exit == 0, first.Err.constData());
        QStringList expected;
        // For chapter n, the first source's MP3 is "0n Title.mp3" and the second's is "0n Title
        // (2).mp3". The literal "0" is enough because there are three chapters.
        for (const QString& title : chaptered::kTitles) {
            const int n = int(chaptered::kTitles.indexOf(title)) + 1;
            expected << u"0%1 %2.mp3"_s.arg(n).arg(title) << u"0%1 %2 (2).mp3"_s.arg(n).arg(title);
        }
        expected.sort();
        // Hidden entries are listed too, so any leftover hidden file breaks the comparison.
        // expected was sorted to match the name order.
        QCOMPARE(QDir(folder + u"/out/film"_s).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);

        // With --overwrite no and only the first source, all three chapter rows are skipped, and
        // the summary counts one skipped source.
        const TRun again = Batch(common + QStringList{u"--json"_s, u"--overwrite"_s, u"no"_s, sources.first()});
        QVERIFY2(again.Exit == 0, again.Err.constData());
        const QList<QJsonObject> rows = Objects(again.Out, "source");
        QCOMPARE(rows.size(), 3);
        for (const QJsonObject& row : rows) QCOMPARE(row.value(u"outcome"_s).toString(), u"skipped"_s);
        QCOMPARE(Objects(again.Out, "summary").value(0).value(u"skipped"_s).toInt(), 1);

        // A dry run plans each chapter's MP3 the same way.
        const TRun planned = Batch(common + QStringList{u"-n"_s, u"--json"_s, u"--overwrite"_s, u"yes"_s} + sources);
        QVERIFY2(planned.Exit == 0, planned.Err.constData());
        QStringList plans;
        for (const QJsonObject& row : Objects(planned.Out, "source"))
            plans << row.value(u"would"_s).toString() + u' ' + QFileInfo(row.value(u"mp3"_s).toString()).fileName();
        QCOMPARE(plans.size(), 6);
        QCOMPARE(plans.last(), u"convert 03 Close (2).mp3"_s);
        QCOMPARE(Objects(planned.Out, "summary").value(0).value(u"planned"_s).toInt(), 2);
    }

    // An interrupt while the second chapter is encoded: the first chapter's
    // MP3 stands, nothing half-written and no WAV is left.
    void interruptLeavesNoPart()
    {
        const QString folder = dir_.filePath(u"stop"_s);
        QVERIFY(QDir().mkpath(folder));
        // The chapters last 20 s, 270 s and 10 s; the long second chapter leaves time to interrupt
        // while it is encoded.
        QVERIFY(chaptered::Write(folder + u"/chapters.txt"_s,
                                 ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=20000\ntitle=One\n"
                                 "[CHAPTER]\nTIMEBASE=1/1000\nSTART=20000\nEND=290000\ntitle=Two\n"
                                 "[CHAPTER]\nTIMEBASE=1/1000\nSTART=290000\nEND=300000\ntitle=Three\n"));
        const QString source = folder + u"/long.mkv"_s;
        // Makes 300 s of noise at 44100 Hz, encoded as Vorbis in Matroska with the chapters from
        // chapters.txt.
        QProcess ffmpeg;
        ffmpeg.start(u"ffmpeg"_s, {u"-nostdin"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                   u"anoisesrc=a=0.1:d=300:r=44100"_s, u"-i"_s, folder + u"/chapters.txt"_s, u"-map"_s,
                                   u"0"_s, u"-map_chapters"_s, u"1"_s, u"-c:a"_s, u"libvorbis"_s, source});
        QVERIFY(ffmpeg.waitForFinished(300000) && ffmpeg.exitCode() == 0);

        QProcess batch;
        batch.start(Program(), {u"-v"_s, u"--split-chapters"_s, u"--overwrite"_s, u"yes"_s, u"--output-dir"_s,
                                folder + u"/out"_s, source});
        QByteArray said;
        // The second chapter's encoder has started.
        QTRY_VERIFY2_WITH_TIMEOUT((said += batch.readAllStandardError()).count("WAV file:") >= 2, said.constData(), 300000);
        ::kill(pid_t(batch.processId()), SIGINT);
        QVERIFY(batch.waitForFinished(60000));
        said += batch.readAllStandardError();
        QVERIFY2(batch.exitCode() != 0, said.constData());
        // Hidden and system entries are listed too, so a partial second-chapter file under any
        // name would show up.
        QCOMPARE(QDir(folder + u"/out/long"_s).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{u"01 One.mp3"_s});
        QCOMPARE(QDir(folder).entryList({u"*.wav"_s}, QDir::Files | QDir::Hidden), QStringList());
    }

    // A source cut off in its first chapter: that chapter's MP3 stays, marked
    // incomplete; the others are reported missing, and the source failed.
    void cutShortSourceNamesMissingChapters()
    {
        const QString folder = dir_.filePath(u"cut"_s);
        QVERIFY(QDir().mkpath(folder));
        QString made;
        const QByteArray failed = chaptered::Make(folder, u"mkv"_s, &made);
        QVERIFY2(failed.isEmpty(), failed.constData());
        QFile whole(made);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QString source = folder + u"/cut.mkv"_s;
        // The cut source is the first half of the made file's bytes.
        QVERIFY(chaptered::Write(source, whole.read(whole.size() / 2)));

        const TRun run = Batch({u"--split-chapters"_s, u"--json"_s, u"--overwrite"_s, u"yes"_s, u"--output-dir"_s,
                                folder + u"/out"_s, source});
        QVERIFY2(run.Exit != 0, run.Out.constData());
        const QList<QJsonObject> rows = Objects(run.Out, "source");
        QStringList seen;
        for (const QJsonObject& row : rows)
            seen << u"%1 %2 %3"_s.arg(row.value(u"chapter"_s).toObject().value(u"number"_s).toInt())
                        .arg(row.value(u"outcome"_s).toString(), row.value(u"reason"_s).toString());
        // In chapter order: chapter 1 fails as cut short, and chapters 2 and 3 as missing.
        QCOMPARE(seen, (QStringList{u"1 failed cut-short"_s, u"2 failed chapters-missing"_s, u"3 failed chapters-missing"_s}));
        QVERIFY2(rows[1].value(u"reason_text"_s).toString().contains(u"missing chapters: 2"_s), run.Out.constData());
        // The summary counts the source once as failed, though three rows report it.
        QCOMPARE(Objects(run.Out, "summary").value(0).value(u"failed"_s).toInt(), 1);
        const QStringList left = QDir(folder + u"/out/cut"_s).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList{u"01 Opening.mp3"_s});
        // No WAV of the source or of its chapters is left beside it.
        QCOMPARE(QDir(folder).entryList({u"*.wav"_s}, QDir::Files | QDir::Hidden), QStringList());
        // The plain stderr report names both the source and the chapter.
        QVERIFY2(run.Err.contains("cut.mkv (chapter 3): failed"), run.Err.constData());
    }
};

QTEST_GUILESS_MAIN(TestSplitChapters)
#include "tst_split_chapters.moc"
