// The encode job with the real lame, scripted answers and a temporary program folder.
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <cmath>
#include <memory>

#include "EncodeTestSupport.h"
#include "encode/EncodeJob.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"

namespace {

// 16-bit PCM stereo at 44.1 kHz: two tones, the smallest file lame takes as it is.
void WriteWav(const QString& path, double seconds)
{
    const int rate = 44100, channels = 2;
    const int frames = int(seconds * rate);
    QByteArray samples(frames * channels * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(samples.data());
    for (int i = 0; i < frames; ++i) {
        out[2 * i] = qToLittleEndian(qint16(8000 * std::sin(2 * M_PI * 440 * i / rate)));
        out[2 * i + 1] = qToLittleEndian(qint16(8000 * std::sin(2 * M_PI * 660 * i / rate)));
    }
    QByteArray header;
    const auto u32 = [&](quint32 v) { v = qToLittleEndian(v); header.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](quint16 v) { v = qToLittleEndian(v); header.append(reinterpret_cast<const char*>(&v), 2); };
    header += "RIFF";
    u32(quint32(36 + samples.size()));
    header += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(channels * 2);
    u16(16);
    header += "data";
    u32(quint32(samples.size()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(header + samples);
}

double DurationOf(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                            QStringLiteral("format=duration"), QStringLiteral("-of"),
                                            QStringLiteral("csv=p=0"), path});
    probe.waitForFinished(30000);
    return probe.readAllStandardOutput().trimmed().toDouble();
}



} // namespace


class TestEncodeJob : public QObject {
    Q_OBJECT

    std::unique_ptr<TempProgramDir> dir_;
    TSettings settings_;
    std::unique_ptr<TEncodeJob> job_;
    QList<TEncodeOutcome> outcomes_;
    QString music_;  // a source folder with a blank in its name

    TEncodeJob& Job() { return *job_; }
    QString Wav(const QString& name, double seconds = 1.0)
    {
        const QString path = music_ + name;
        WriteWav(path, seconds);
        return path;
    }
    static TEncodeRequest Request(const QString& wav, bool mayReplace = false)
    {
        TEncodeRequest request;
        request.WavPath = wav;
        request.Mp3Path = wav.left(wav.lastIndexOf(u'.')) + QStringLiteral(".mp3");
        request.MayReplace = mayReplace;
        return request;
    }
    bool WaitForOutcome() { return RunUntil([this] { return !outcomes_.isEmpty(); }, 30000); }
    void WaitUntilIdle() { QTRY_VERIFY_WITH_TIMEOUT(!Job().Process().Active(), 30000); }

private Q_SLOTS:
    void init()
    {
        dir_ = std::make_unique<TempProgramDir>();
        InitSettings(settings_);
        settings_.Program.EncoderPath = QStandardPaths::findExecutable(QStringLiteral("lame"));
        // Normal priority: an idle encoder would crawl while other tests load the machine.
        settings_.Program.Priority = 1;
        settings_.Program.InputFileTypes = {{QStringLiteral("1"), QStringLiteral("Wave files (*.wav)")}};
        job_ = std::make_unique<TEncodeJob>(settings_.Ref());
        outcomes_.clear();
        job_->OnFinished = [this](const TEncodeOutcome& outcome) { outcomes_ << outcome; };
        music_ = dir_->File(QStringLiteral("My Music/"));
        QVERIFY(QDir().mkpath(music_));
    }
    void cleanup()
    {
        job_.reset();
        dir_.reset();
        settings_.Program.InputFileTypes.clear();
    }

    // A name that a shell or a careless command line would take apart reaches
    // lame intact; the MP3 lands where it was sent, with the WAV's length.
    void encodesWithRealLame()
    {
        const QString wav = Wav(QStringLiteral("say \"hi\" \\ $(x); -y ü.wav"), 2.0);
        Job().Encode(Request(wav));
        QVERIFY(Job().Process().Active());
        QVERIFY(WaitForOutcome());
        QCOMPARE(outcomes_.first().Kind, TOutcome::Converted);
        QVERIFY(!outcomes_.first().Failure);
        const QString mp3 = music_ + QStringLiteral("say \"hi\" \\ $(x); -y ü.mp3");
        QCOMPARE(Job().LastOutputPath(), mp3);
        QCOMPARE(outcomes_.first().Mp3Path, mp3);
        QVERIFY(std::abs(DurationOf(mp3) - 2.0) < 0.1);
    }

    // The encoder is missing: a batch halts with the reason, the job says nothing itself.
    void missingEncoder()
    {
        settings_.Program.EncoderPath = QStringLiteral("nolame");
        Job().Encode(Request(Wav(QStringLiteral("a.wav"))));
        QVERIFY(!Job().Process().Active());
        QCOMPARE(outcomes_.size(), 1);
        QCOMPARE(outcomes_.first().Kind, TOutcome::Halted);
        QVERIFY(outcomes_.first().Failure);
        QCOMPARE(outcomes_.first().Failure->Reason, TFailureReason::EncoderMissing);
        QCOMPARE(FailureBrief(*outcomes_.first().Failure), QStringLiteral("encoder not found"));

        // The hidden "&Encode" checks the encoder first, and the front end says so.
        const std::optional<TFailure> listed = Job().EncodeListed();
        QVERIFY(listed);
        const QList<TMessage> told = FailureMessages(*listed);
        QCOMPARE(told.size(), 1);
        const auto& m = told.first();
        QVERIFY(m.IsBox);
        QCOMPARE(m.Text, QStringLiteral("The file \"nolame\" couldn't be found.\r\nPlease specify in the following "
                                        "options dialog the correct location of LAME."));
        QCOMPARE(m.Caption, QStringLiteral("Hint"));
        QCOMPARE(m.Buttons, (TButtons{TAnswer::Ok}));
        QCOMPARE(m.Kind, TMessageKind::Warning);
        QCOMPARE(m.DefaultButton, 0);
    }

    // Outside a batch nothing fills the encode list: the hidden "&Encode" finds
    // nothing to encode. Inside one, a WAV of a type the input table does not
    // admit is not encoded.
    void nothingToEncode()
    {
        const std::optional<TFailure> listed = Job().EncodeListed();
        QVERIFY(listed);
        const QList<TMessage> told = FailureMessages(*listed);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().Text, QStringLiteral("There are no files to encode!"));
        QCOMPARE(told.first().Caption, QStringLiteral("Hint"));
        QVERIFY(told.first().IsBox);
        QCOMPARE(told.first().Buttons, (TButtons{TAnswer::Ok}));
        QCOMPARE(told.first().Kind, TMessageKind::Warning);
        QCOMPARE(told.first().DefaultButton, 0);
        QVERIFY(outcomes_.isEmpty());

        settings_.Program.InputFileTypes = {{QStringLiteral("1"), QStringLiteral("MP3 files (*.mp3)")}};
        Job().Encode(Request(Wav(QStringLiteral("a.wav"))));
        QCOMPARE(outcomes_.size(), 1);
        QCOMPARE(outcomes_.first().Kind, TOutcome::Halted);
        QCOMPARE(outcomes_.first().Failure->Reason, TFailureReason::NothingToEncode);
        QVERIFY(!QFile::exists(music_ + QStringLiteral("a.mp3")));
    }

    // What stands at the MP3's path is replaced only when the caller says so;
    // otherwise it stays and the encode fails: the MP3 never takes a name the
    // caller did not plan.
    void replaceOnlyWhenAgreed_data()
    {
        QTest::addColumn<bool>("mayReplace");
        QTest::newRow("agreed") << true;
        QTest::newRow("not agreed") << false;
    }
    void replaceOnlyWhenAgreed()
    {
        QFETCH(bool, mayReplace);
        const QString mp3 = music_ + QStringLiteral("old.mp3");
        WriteFile(mp3, "old");
        Job().Encode(Request(Wav(QStringLiteral("old.wav")), mayReplace));
        QVERIFY(WaitForOutcome());
        const TEncodeOutcome& outcome = outcomes_.first();
        QCOMPARE(outcome.Kind, mayReplace ? TOutcome::Converted : TOutcome::Failed);
        QCOMPARE(ReadFile(mp3) != "old", mayReplace);
        QCOMPARE(outcome.Mp3Path, mp3);
        if (!mayReplace) {
            QVERIFY(outcome.Failure);
            QCOMPARE(outcome.Failure->Path, mp3);
            QCOMPARE(outcome.Failure->Reason, TFailureReason::FileNotWritten);
            QCOMPARE(outcome.Failure->Detail, QString::fromLocal8Bit(std::strerror(EEXIST)));
        }
        QCOMPARE(QDir(music_).entryList({QStringLiteral("*.mp3")}, QDir::Files), QStringList{QStringLiteral("old.mp3")});
        QCOMPARE(QDir(music_).entryList({QStringLiteral("*.quillmere-part")}, QDir::Files | QDir::Hidden), QStringList());
    }

    // The encoder's options are the ones the caller took when the source's
    // encoder started, whatever the settings say by now.
    void optionsAsTakenAtStart()
    {
        TEncoderSettings taken = settings_.Encoder;
        taken.CustomOptions = QStringLiteral("--bogus");
        TEncodeRequest request = Request(Wav(QStringLiteral("a.wav")));
        request.Encoder = taken;
        Job().Encode(request);
        QVERIFY(WaitForOutcome());
        QCOMPARE(outcomes_.first().Kind, TOutcome::Failed);
        QVERIFY2(outcomes_.first().Failure->Detail.contains(QStringLiteral("--bogus")), qPrintable(outcomes_.first().Failure->Detail));
    }

    void failingEncoder_data()
    {
        QTest::addColumn<bool>("fake");
        QTest::addColumn<bool>("oldMp3");
        QTest::addColumn<QString>("reason");
        // lame names itself by the path it was started with.
        QTest::newRow("lame refuses an option") << false << false << QStringLiteral("%1: unrecognized option --bogus");
        QTest::newRow("an earlier MP3 it never touched stays")
            << false << true << QStringLiteral("%1: unrecognized option --bogus");
        QTest::newRow("an encoder that fails halfway") << true << false << QStringLiteral("fake: disk full while writing");
    }
    // The file fails with the encoder's last words, what the encoder left is
    // removed, and the batch can go on.
    void failingEncoder()
    {
        QFETCH(bool, fake);
        QFETCH(bool, oldMp3);
        QFETCH(QString, reason);
        if (fake) {
            // Called "lame" in the program's folder, found there by a bare name.
            QVERIFY(QFile::link(FakeChild(), ProgramFolder() + QStringLiteral("lame")));
            settings_.Program.EncoderPath = QStringLiteral("lame");
        }
        settings_.Encoder.CustomOptions = QStringLiteral("--bogus");
        const QString wav = Wav(QStringLiteral("bad.wav"));
        const QString mp3 = music_ + QStringLiteral("bad.mp3");
        if (oldMp3) WriteFile(mp3, "old");
        Job().Encode(Request(wav, oldMp3));
        QVERIFY(WaitForOutcome());

        const TEncodeOutcome& outcome = outcomes_.first();
        QCOMPARE(outcome.Kind, TOutcome::Failed);
        QVERIFY(outcome.Failure);
        QCOMPARE(outcome.Failure->Reason, TFailureReason::EncoderFailed);
        const QList<TMessage> told = FailureMessages(*outcome.Failure);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().Text, QStringLiteral("Could not encode \"") + wav + QStringLiteral("\".\r\n\r\n") +
                                        reason.arg(Job().ResolvedEncoderPath()));
        QCOMPARE(told.first().Caption, QStringLiteral("Error"));
        QCOMPARE(told.first().Kind, TMessageKind::Error);
        QCOMPARE(told.first().Buttons, (TButtons{TAnswer::Ok}));
        QCOMPARE(ReadFile(mp3), oldMp3 ? QByteArray("old") : QByteArray());
        QCOMPARE(QFile::exists(mp3), oldMp3);
        QCOMPARE(QDir(music_).entryList({QStringLiteral("*.quillmere-part")}, QDir::Files | QDir::Hidden), QStringList());
        // The list's few words: lame's own last line.
        QCOMPARE(FailureBrief(*outcome.Failure), QStringLiteral("encoder failed: ") + reason.arg(Job().ResolvedEncoderPath()));
    }

    // "&Stop" during the encode: the killed run is not reported, and ends as stopped.
    void stoppedRun()
    {
        Job().Encode(Request(Wav(QStringLiteral("long.wav"), 20.0)));
        Job().Process().Terminate(0);
        WaitUntilIdle();
        QVERIFY(WaitForOutcome());
        QCOMPARE(outcomes_.size(), 1);
        QCOMPARE(outcomes_.first().Kind, TOutcome::Stopped);
        QVERIFY(!outcomes_.first().Failure);
    }

    void encodeWhileRunningIsIgnored()
    {
        Job().Encode(Request(Wav(QStringLiteral("a.wav"))));
        const pid_t pid = Job().Process().ProcessId();
        Job().Encode(Request(Wav(QStringLiteral("b.wav"))));
        QVERIFY(!Job().EncodeListed());
        QCOMPARE(Job().Process().ProcessId(), pid);
        QVERIFY(WaitForOutcome());
        QCOMPARE(outcomes_.size(), 1);
        QCOMPARE(outcomes_.first().Mp3Path, music_ + QStringLiteral("a.mp3"));
    }

    // An encoder that cannot be started halts the batch, with the runner's reason.
    void startFailureHalts()
    {
        const QString notRunnable = ProgramFolder() + QStringLiteral("lame");
        WriteFile(notRunnable, "not a program");
        settings_.Program.EncoderPath = notRunnable;
        Job().Encode(Request(Wav(QStringLiteral("a.wav"))));
        QVERIFY(!Job().Process().Active());
        QCOMPARE(outcomes_.size(), 1);
        QCOMPARE(outcomes_.first().Kind, TOutcome::Halted);
        const QList<TMessage> told = FailureMessages(*outcomes_.first().Failure);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().Text, QStringLiteral("Error creating process : 13 (%1)").arg(qt_error_string(EACCES)));
        QVERIFY(told.first().IsBox);
        QCOMPARE(told.first().Buttons, (TButtons{TAnswer::Ok}));
        QCOMPARE(told.first().Kind, TMessageKind::Error);
        QCOMPARE(told.first().DefaultButton, 0);
        QVERIFY(!QFile::exists(music_ + QStringLiteral("a.mp3")));
    }

    void mapPriority()
    {
        QCOMPARE(TEncodeJob::MapPriority(0), quint8(ppIdle));
        QCOMPARE(TEncodeJob::MapPriority(1), quint8(ppNormal));
        QCOMPARE(TEncodeJob::MapPriority(2), quint8(ppHigh));
        QCOMPARE(TEncodeJob::MapPriority(3), quint8(ppRealtime));
        QCOMPARE(TEncodeJob::MapPriority(4), quint8(ppIdle));
    }
};

int RunEncodeJobTests(int argc, char** argv)
{
    TestEncodeJob test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_encodejob.moc"
