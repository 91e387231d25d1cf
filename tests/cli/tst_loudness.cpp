// The loudness of each source is measured while it is decoded and goes into
// its MP3's tag as ReplayGain 2.0 figures, agreeing with ffmpeg's EBU R128 meter;
// with Normalize, the encoder scales the sound itself.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <algorithm>
#include <cmath>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include "support/TestSupport.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// A TXXX frame's value; empty when there is none.
QString UserText(const QString& mp3, const char* description)
{
    TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
    if (!file.isValid() || !file.hasID3v2Tag()) return {};
    auto* frame = TagLib::ID3v2::UserTextIdentificationFrame::find(file.ID3v2Tag(), description);
    if (!frame || frame->fieldList().size() < 2) return {};
    return QString::fromStdString(frame->fieldList()[1].to8Bit(true));
}

// ffmpeg's integrated loudness (LUFS) and true peak (dBFS) of the file.
bool MeasureWithFfmpeg(const QString& file, double* lufs, double* peakDb, QByteArray* said)
{
    QProcess ffmpeg;
    ffmpeg.start(u"ffmpeg"_s, {u"-nostdin"_s, u"-hide_banner"_s, u"-i"_s, file, u"-af"_s, u"ebur128=peak=true"_s,
                               u"-f"_s, u"null"_s, u"-"_s});
    if (!ffmpeg.waitForFinished(120000)) return false;
    *said = ffmpeg.readAllStandardError();
    const QString text = QString::fromUtf8(*said);
    const auto last = [&](const QString& pattern, double* value) {
        QRegularExpressionMatchIterator it = QRegularExpression(pattern).globalMatch(text);
        QString found;
        while (it.hasNext()) found = it.next().captured(1);
        bool ok = false;
        *value = found.toDouble(&ok);
        return ok;
    };
    return last(u"I:\\s+(-?[0-9.]+) LUFS"_s, lufs) && last(u"Peak:\\s+(-?[0-9.]+) dBFS"_s, peakDb);
}

// An 8-second stereo FLAC of an ffmpeg lavfi sound.
bool MakeSource(const QString& sound, const QString& path)
{
    QProcess make;
    make.start(u"ffmpeg"_s, {u"-nostdin"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, sound,
                             u"-t"_s, u"8"_s, u"-ac"_s, u"2"_s, u"-ar"_s, u"44100"_s, path});
    return make.waitForFinished(60000) && make.exitCode() == 0;
}

} // namespace

class TestLoudness : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString Program() const { return dir_.filePath(u"bin/quillmere-batch"_s); }

    QByteArray Convert(const QString& source, const QStringList& args)
    {
        QProcess p;
        p.start(Program(), QStringList(args) << u"--overwrite"_s << u"yes"_s << u"--output-dir"_s
                                             << dir_.filePath(u"out"_s) << source);
        if (!p.waitForFinished(300000)) return "quillmere-batch did not end";
        if (p.exitCode() != 0) return "status " + QByteArray::number(p.exitCode()) + ": " + p.readAllStandardError();
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY(QDir(dir_.path()).mkpath(u"bin"_s) && QDir(dir_.path()).mkpath(u"out"_s));
        QVERIFY(QFile::copy(BinDir() + u"/quillmere-batch"_s, Program()));
        QFile::setPermissions(Program(), QFile::ReadOwner | QFile::ExeOwner);
        QVERIFY(QFile::copy(SourceDir() + u"/data/quillmere.dat"_s, dir_.filePath(u"bin/quillmere.dat"_s)));
    }

    // A quiet and a loud source: each gets its own gain, as ffmpeg's meter has it.
    void gainAgreesWithFfmpeg_data()
    {
        QTest::addColumn<QString>("sound");   // an ffmpeg lavfi source
        QTest::newRow("quiet pink noise") << u"anoisesrc=d=8:c=pink:a=0.05"_s;
        QTest::newRow("loud tone") << u"sine=frequency=997:duration=8,volume=0.9"_s;
    }

    void gainAgreesWithFfmpeg()
    {
        QFETCH(QString, sound);
        const QString source = dir_.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-') + u".flac"_s);
        QProcess make;
        make.start(u"ffmpeg"_s, {u"-nostdin"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, sound,
                                 u"-ac"_s, u"2"_s, u"-ar"_s, u"44100"_s, source});
        QVERIFY(make.waitForFinished(60000) && make.exitCode() == 0);
        double lufs = 0, peakDb = 0;
        QByteArray said;
        QVERIFY2(MeasureWithFfmpeg(source, &lufs, &peakDb, &said), said.right(2000).constData());

        const QByteArray failed = Convert(source, {});
        QVERIFY2(failed.isEmpty(), failed.constData());
        const QString mp3 = dir_.filePath(u"out/"_s + QFileInfo(source).completeBaseName() + u".mp3"_s);
        const QString gain = UserText(mp3, "REPLAYGAIN_TRACK_GAIN");
        const QString peak = UserText(mp3, "REPLAYGAIN_TRACK_PEAK");
        QVERIFY2(gain.endsWith(u" dB"_s), qPrintable(gain));
        const double expectedGain = -18.0 - lufs;
        QVERIFY2(std::abs(gain.chopped(3).toDouble() - expectedGain) <= 0.1,
                 qPrintable(u"%1 against ffmpeg's %2 dB"_s.arg(gain).arg(expectedGain)));
        const double peakAsDb = 20 * std::log10(peak.toDouble());
        QVERIFY2(std::abs(peakAsDb - peakDb) <= 0.5, qPrintable(u"peak %1 against ffmpeg's %2 dBFS"_s.arg(peak).arg(peakDb)));

        // Switched off: nothing is written.
        QVERIFY(Convert(source, {u"--replaygain"_s, u"off"_s}).isEmpty());
        QVERIFY(UserText(mp3, "REPLAYGAIN_TRACK_GAIN").isEmpty());
        QVERIFY(UserText(mp3, "REPLAYGAIN_TRACK_PEAK").isEmpty());
    }

    // Normalize: the MP3's sound itself at -18 LUFS, unless that would take its
    // true peak past -1 dBTP; the tag then states the gain left to apply.
    void normalizeScalesTheSound_data()
    {
        QTest::addColumn<QString>("sound");      // an ffmpeg lavfi source
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("peakBound");     // -1 dBTP, not -18 LUFS, sets the scale
        const QString quiet = u"anoisesrc=c=pink:a=0.05:seed=7"_s;
        QTest::newRow("quiet pink noise") << quiet << QStringList{u"--normalize"_s} << false;
        QTest::newRow("loud tone") << u"aevalsrc=exprs=0.9*sin(2*PI*997*t):s=44100"_s << QStringList{u"--normalize"_s} << false;
        // A kick drum: a decaying 120 Hz tone, four times a second, peaks near full scale.
        QTest::newRow("peaky kick drum") << u"aevalsrc=exprs=0.95*exp(-80*mod(t\\,0.5))*sin(2*PI*120*t):s=44100"_s
                                         << QStringList{u"--normalize"_s} << true;
        QTest::newRow("quiet, normalized without tags")
            << quiet << QStringList{u"--normalize"_s, u"--replaygain"_s, u"off"_s} << false;
        QTest::newRow("quiet, not normalized") << quiet << QStringList{} << false;
    }

    void normalizeScalesTheSound()
    {
        QFETCH(QString, sound);
        QFETCH(QStringList, args);
        QFETCH(bool, peakBound);
        const bool normalize = args.contains(u"--normalize"_s);
        const bool tags = !args.contains(u"off"_s);
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').remove(u',');
        const QString source = dir_.filePath(name + u".flac"_s);
        QVERIFY2(MakeSource(sound, source), qPrintable(sound));
        double sourceLufs = 0, sourcePeakDb = 0;
        QByteArray said;
        QVERIFY2(MeasureWithFfmpeg(source, &sourceLufs, &sourcePeakDb, &said), said.right(2000).constData());
        // The row is the case it names.
        const double toReference = -18.0 - sourceLufs, toCeiling = -1.0 - sourcePeakDb;
        QCOMPARE(toCeiling < toReference, peakBound);
        const double scaleDb = normalize ? std::min(toReference, toCeiling) : 0.0;

        // At -V 2 the encoder keeps the sound's level; at 128 kbit/s CBR it takes
        // up to 0.7 LU off these sounds whether scaled or not.
        const QByteArray failed = Convert(source, QStringList(args) << u"-V"_s << u"2"_s);
        QVERIFY2(failed.isEmpty(), failed.constData());
        const QString mp3 = dir_.filePath(u"out/"_s + name + u".mp3"_s);
        double lufs = 0, peakDb = 0;
        QVERIFY2(MeasureWithFfmpeg(mp3, &lufs, &peakDb, &said), said.right(2000).constData());
        const QString gain = UserText(mp3, "REPLAYGAIN_TRACK_GAIN");
        const QString peak = UserText(mp3, "REPLAYGAIN_TRACK_PEAK");
        const QString measured = u"source %1 LUFS, %2 dBTP; MP3 %3 LUFS, %4 dBTP; tag %5, peak %6"_s.arg(sourceLufs)
                                     .arg(sourcePeakDb).arg(lufs).arg(peakDb).arg(gain, peak);
        qInfo("%s", qPrintable(measured));

        QVERIFY2(std::abs(lufs - (sourceLufs + scaleDb)) <= 0.5, qPrintable(measured));
        // -1 dBTP holds for the scaled sound the encoder reads; its coding may
        // add a few tenths of a dB to a sharp attack, which is what the 1 dB of
        // room under full scale is for.
        if (normalize) QVERIFY2(peakDb <= -1.0 + 0.5, qPrintable(measured));
        if (!tags) {
            QVERIFY2(gain.isEmpty() && peak.isEmpty(), qPrintable(measured));
            return;
        }
        // The tag describes the scaled sound: a player that reads it does not apply the gain twice.
        QVERIFY2(gain.endsWith(u" dB"_s), qPrintable(measured));
        QVERIFY2(std::abs(gain.chopped(3).toDouble() - (toReference - scaleDb)) <= 0.2, qPrintable(measured));
        QVERIFY2(std::abs(20 * std::log10(peak.toDouble()) - (sourcePeakDb + scaleDb)) <= 0.5, qPrintable(measured));
    }
};

QTEST_GUILESS_MAIN(TestLoudness)
#include "tst_loudness.moc"
