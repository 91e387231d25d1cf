// Today's containers and codecs through quillmere-batch: each converts whole,
// its tags and its cover come along.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include "support/TestSupport.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

using namespace Qt::Literals::StringLiterals;

// Each slot runs a copy of quillmere-batch from dir_/bin on fixtures copied into dir_/media and
// checks the MP3s it writes to dir_/out with ffprobe, ffmpeg or TagLib. initTestCase must build
// these folders first, and all slots share them.
class TestContainers : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString Program() const { return dir_.filePath(u"bin/quillmere-batch"_s); }

    // Converts a copy of the fixture under the name; what the program said on failure.
    QByteArray Convert(const QString& fixture, const QString& name, const QStringList& args, QString* mp3)
    {
        // Any earlier copy is removed first because QFile::copy does not overwrite an existing
        // file, and coverBecomesFrontCover converts the same name twice.
        const QString source = dir_.filePath(u"media/"_s + name);
        QFile::remove(source);
        if (!QFile::copy(FixturePath(fixture), source)) return "fixture missing: " + fixture.toUtf8();
        *mp3 = dir_.filePath(u"out/"_s + QFileInfo(name).completeBaseName() + u".mp3"_s);
        QFile::remove(*mp3);
        QProcess p;
        // Into a folder of their own: an MP3 source is not its own output.
        p.start(Program(), QStringList(args) << u"--output-dir"_s << dir_.filePath(u"out"_s) << source);
        // With stdin closed at once, the program sees end of input instead of a pipe that stays
        // open.
        p.closeWriteChannel();
        if (!p.waitForFinished(120000)) return "quillmere-batch did not end";
        const QByteArray said = p.readAllStandardOutput() + p.readAllStandardError();
        // Success needs a normal exit, status 0 and the MP3 on disk. An empty result means
        // success; anything else is the text QVERIFY2 shows, with both output streams appended.
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !QFile::exists(*mp3))
            return "status " + QByteArray::number(p.exitCode()) + ": " + said;
        return {};
    }

    // "default=nw=1:nk=1" drops the section wrappers and keys. So "format=duration" prints a bare
    // number such as "2.507000", and "format_tags=title" prints the title alone, or nothing when
    // the tag is absent.
    static QString Probe(const QString& file, const QString& entries)
    {
        QProcess probe;
        probe.start(u"ffprobe"_s, {u"-v"_s, u"error"_s, u"-show_entries"_s, entries, u"-of"_s, u"default=nw=1:nk=1"_s, file});
        probe.waitForFinished(30000);
        return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    }

    // The front cover's picture and type; empty without one.
    static QPair<QByteArray, QString> FrontCover(const QString& mp3)
    {
        TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
        if (!file.isValid() || !file.hasID3v2Tag()) return {};
        // Only APIC frames are read, in tag order. The first one typed FrontCover is returned, and
        // pictures of other types are passed over.
        for (TagLib::ID3v2::Frame* frame : file.ID3v2Tag()->frameList("APIC")) {
            auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
            if (picture && picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover)
                return {QByteArray(picture->picture().data(), int(picture->picture().size())),
                        QString::fromStdString(picture->mimeType().to8Bit(true))};
        }
        return {};
    }

    // The tone's frequency in the MP3's middle second, from its zero crossings.
    static double ToneFrequency(const QString& mp3)
    {
        QProcess decode;
        // ffmpeg decodes one second starting at 0.5 s, mixed to mono at 44100 Hz, as raw signed
        // 16-bit little-endian samples on stdout. The fixtures last 2.5 s, so this window lies
        // inside the tone.
        decode.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-i"_s, mp3, u"-ss"_s, u"0.5"_s, u"-t"_s, u"1"_s, u"-ac"_s, u"1"_s,
                                    u"-ar"_s, u"44100"_s, u"-f"_s, u"s16le"_s, u"-"_s});
        if (!decode.waitForFinished(30000)) return -1;
        const QByteArray pcm = decode.readAllStandardOutput();
        const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
        const qsizetype count = pcm.size() / 2;
        int crossings = 0;
        // Each change of sign between neighbouring samples counts once, and a sine crosses zero
        // twice per cycle.
        for (qsizetype i = 1; i < count; ++i) crossings += (samples[i - 1] < 0) != (samples[i] < 0);
        // The frequency is crossings / 2 divided by count / 44100 seconds. A 440 Hz tone gives
        // about 880 crossings in 44100 samples, and 880 / 2 / 1.0 = 440. The result is -1 when
        // nothing was decoded.
        return count > 0 ? crossings / 2.0 / (double(count) / 44100) : -1;
    }

private Q_SLOTS:
    // Builds bin/ with the program, its data file and an ini whose Encoder is the lame found on
    // PATH (an empty path when there is none). It also makes the media and out folders that
    // Convert uses.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY(QDir(dir_.path()).mkpath(u"bin"_s));
        QVERIFY(QDir(dir_.path()).mkpath(u"media"_s));
        QVERIFY(QDir(dir_.path()).mkpath(u"out"_s));
        QVERIFY(QFile::copy(BinDir() + u"/quillmere-batch"_s, Program()));
        QFile::setPermissions(Program(), QFile::ReadOwner | QFile::ExeOwner);
        QVERIFY(QFile::copy(SourceDir() + u"/data/quillmere.dat"_s, dir_.filePath(u"bin/quillmere.dat"_s)));
        WriteFile(dir_.filePath(u"bin/quillmere.ini"_s),
                  u"[System]\nEncoder=%1\nPriority=1\n"_s.arg(QStandardPaths::findExecutable(u"lame"_s)).toUtf8());
    }

    void eachContainerConverts_data()
    {
        QTest::addColumn<QString>("fixture");
        // Tagged rows carry "Song_Title"; untagged ones expect the fixture's base name, such as
        // "in-aac".
        QTest::addColumn<QString>("title");   // as the MP3 carries it: the file's name where the container has no tags
        QTest::addColumn<bool>("artistAndAlbum");
        const QString tagged = u"Song_Title"_s;
        QTest::newRow("MP4, AAC") << u"in-aac.mp4"_s << tagged << true;
        QTest::newRow("M4A, AAC") << u"in-aac.m4a"_s << tagged << true;
        QTest::newRow("MOV, AAC and video") << u"in-aac.mov"_s << tagged << true;
        QTest::newRow("3GP, AAC mono 16 kHz") << u"in-aac.3gp"_s << u"in-aac"_s << false;
        QTest::newRow("MKV, Opus and video") << u"in-opus.mkv"_s << tagged << true;
        QTest::newRow("MKV, Vorbis") << u"in-vorbis.mkv"_s << tagged << true;
        QTest::newRow("MKV, AAC") << u"in-aac.mkv"_s << tagged << true;
        QTest::newRow("WebM, Opus") << u"in-opus.webm"_s << tagged << true;
        // flvdemux reads only the title of FLV's metadata.
        QTest::newRow("FLV, AAC and video") << u"in-aac.flv"_s << tagged << false;
        QTest::newRow("Ogg, Vorbis") << u"in-vorbis.ogg"_s << tagged << true;
        QTest::newRow("Opus") << u"in-opus.opus"_s << tagged << true;
        QTest::newRow("FLAC") << u"in-flac.flac"_s << tagged << true;
        QTest::newRow("MP3") << u"in-mp3.mp3"_s << tagged << true;
        QTest::newRow("AAC, ADTS") << u"in-aac.aac"_s << u"in-aac"_s << false;
        QTest::newRow("AC-3") << u"in-ac3.ac3"_s << u"in-ac3"_s << false;
        QTest::newRow("MPEG transport stream, MP2 and video") << u"in-mp2.ts"_s << u"in-mp2"_s << false;
        QTest::newRow("VOB, AC-3 and video") << u"in-ac3.vob"_s << u"in-ac3"_s << false;
    }

    void eachContainerConverts()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, title);
        QFETCH(bool, artistAndAlbum);
        QString mp3;
        const QByteArray failed = Convert(fixture, fixture, {}, &mp3);
        QVERIFY2(failed.isEmpty(), failed.constData());
        // Every fixture holds 2.5 s of tone.
        const double converted = Probe(mp3, u"format=duration"_s).toDouble();
        // The MP3 must be within 0.15 s of the 2.5 s tone, so 2.56 s passes and 2.7 s fails.
        QVERIFY2(qAbs(converted - 2.5) <= 0.15, qPrintable(u"MP3 of %1 s"_s.arg(converted)));
        QCOMPARE(Probe(mp3, u"format_tags=title"_s), title);
        if (artistAndAlbum) {
            QCOMPARE(Probe(mp3, u"format_tags=artist"_s), u"Some_Artist"_s);
            QCOMPARE(Probe(mp3, u"format_tags=album"_s), u"Some_Album"_s);
        }
    }

    void coverBecomesFrontCover_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("type");
        // Each row names a fixture with an embedded cover, the image fixture it must equal byte
        // for byte, and the MIME type its APIC frame must declare.
        QTest::newRow("FLAC picture block, PNG") << u"cover.flac"_s << u"cover.png"_s << u"image/png"_s;
        QTest::newRow("MP4 cover, JPEG") << u"cover.m4a"_s << u"cover.jpg"_s << u"image/jpeg"_s;
        QTest::newRow("Matroska attachment, JPEG") << u"cover.mkv"_s << u"cover.jpg"_s << u"image/jpeg"_s;
    }

    void coverBecomesFrontCover()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, picture);
        QFETCH(QString, type);
        QString mp3;
        QByteArray failed = Convert(fixture, fixture, {}, &mp3);
        QVERIFY2(failed.isEmpty(), failed.constData());
        const auto [bytes, mime] = FrontCover(mp3);
        QCOMPARE(mime, type);
        QVERIFY2(bytes == ReadFile(FixturePath(picture)), qPrintable(u"%1 bytes"_s.arg(bytes.size())));
        QCOMPARE(Probe(mp3, u"format_tags=title"_s), u"Covered"_s);
        // No tags: no cover either.
        failed = Convert(fixture, fixture, {u"--no-tags"_s}, &mp3);
        QVERIFY2(failed.isEmpty(), failed.constData());
        QVERIFY(FrontCover(mp3).first.isEmpty());
    }

    // English at 440 Hz first, French at 880 Hz flagged default.
    void chosenAudioTrackIsConverted_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<double>("frequency");
        QTest::newRow("the track flagged default") << QStringList() << 880.0;
        // No track is in Japanese, so the next listed language, eng, picks the 440 Hz track.
        QTest::newRow("AudioLanguages=eng") << QStringList{u"--set"_s, u"Options.AudioLanguages=jpn,eng"_s} << 440.0;
        // Track numbers count from 1, so 1 is the English 440 Hz track.
        QTest::newRow("--audio-track 1") << QStringList{u"--audio-track"_s, u"1"_s} << 440.0;
        QTest::newRow("--audio-track fra") << QStringList{u"--audio-track"_s, u"fra"_s} << 880.0;
        // The two-letter "fr" finds the "fra" track and wins over AudioLanguages=eng.
        QTest::newRow("--audio-track fr over AudioLanguages")
            << QStringList{u"--set"_s, u"Options.AudioLanguages=eng"_s, u"--audio-track"_s, u"fr"_s} << 880.0;
    }

    void chosenAudioTrackIsConverted()
    {
        QFETCH(QStringList, args);
        QFETCH(double, frequency);
        QString mp3;
        // Every row converts the same two-track fixture; only the measured tone shows which track
        // was encoded.
        const QByteArray failed = Convert(u"two-tracks.mkv"_s, u"two-tracks.mkv"_s, args, &mp3);
        QVERIFY2(failed.isEmpty(), failed.constData());
        const double measured = ToneFrequency(mp3);
        // 20 Hz of slack covers the zero-crossing estimate and still keeps 440 and 880 well apart.
        QVERIFY2(qAbs(measured - frequency) < 20, qPrintable(u"%1 Hz"_s.arg(measured)));
    }

    void missingAudioTrackFailsThatSourceOnly()
    {
        const QString twoTracks = dir_.filePath(u"media/two.mkv"_s);
        const QString oneTrack = dir_.filePath(u"media/one.ogg"_s);
        for (const QString& name : {twoTracks, oneTrack}) QFile::remove(name);
        QVERIFY(QFile::copy(FixturePath(u"two-tracks.mkv"_s), twoTracks));
        QVERIFY(QFile::copy(FixturePath(u"in-vorbis.ogg"_s), oneTrack));
        QProcess p;
        // One run, two sources, --audio-track 2. The Ogg file has a single track and must fail
        // alone, while the Matroska file's second track converts. The run's exit status must still
        // be non-zero.
        p.start(Program(), {u"--json"_s, u"--jobs"_s, u"1"_s, u"--audio-track"_s, u"2"_s, u"--output-dir"_s,
                            dir_.filePath(u"out"_s), oneTrack, twoTracks});
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(120000));
        const QByteArray said = p.readAllStandardOutput() + p.readAllStandardError();
        QVERIFY2(p.exitCode() != 0, said.constData());
        QJsonObject one, two;
        // --json output is read as one object per line. Lines that are not JSON become empty
        // objects and match neither source, and a later line for the same source replaces an
        // earlier one.
        for (const QByteArray& line : said.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(u"source"_s).toString() == oneTrack) one = o;
            if (o.value(u"source"_s).toString() == twoTracks) two = o;
        }
        QCOMPARE(one.value(u"outcome"_s).toString(), u"failed"_s);
        QCOMPARE(one.value(u"reason"_s).toString(), u"no-such-audio-track"_s);
        QVERIFY2(one.value(u"reason_text"_s).toString().contains(u"has no audio track 2"_s), said.constData());
        QCOMPARE(two.value(u"outcome"_s).toString(), u"converted"_s);
        const QJsonObject track = two.value(u"audio_track"_s).toObject();
        QCOMPARE(track.value(u"number"_s).toInt(), 2);
        QCOMPARE(track.value(u"language"_s).toString(), u"fra"_s);
        QCOMPARE(track.value(u"codec"_s).toString(), u"Vorbis"_s);
        // The MP3 of "two.mkv" is out/two.mp3, and its 880 Hz tone confirms the French track.
        const double measured = ToneFrequency(dir_.filePath(u"out/two.mp3"_s));
        QVERIFY2(qAbs(measured - 880) < 20, qPrintable(u"%1 Hz"_s.arg(measured)));
    }
};

QTEST_GUILESS_MAIN(TestContainers)
#include "tst_containers.moc"
