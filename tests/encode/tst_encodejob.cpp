// The encode job with the real lame, scripted answers and a temporary program folder.
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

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
    std::unique_ptr<ScriptedPresenter> presenter_;
    std::unique_ptr<TEncodeJob> job_;
    // Outcomes that let a batch go on (converted, failed, skipped), and every outcome.
    int nextSource_ = 0;
    QList<TEncodeOutcome::TKind> outcomes_;
    QStringList briefs_;   // of each outcome
    QString music_;  // a source folder with a blank in its name

    TEncodeJob& Job() { return *job_; }
    QString Wav(const QString& name, double seconds = 1.0)
    {
        const QString path = music_ + name;
        WriteWav(path, seconds);
        return path;
    }
    void WaitUntilIdle() { QTRY_VERIFY_WITH_TIMEOUT(!Job().Process().Active(), 30000); }

private Q_SLOTS:
    void init()
    {
        dir_ = std::make_unique<TempProgramDir>();
        presenter_ = std::make_unique<ScriptedPresenter>();
        InitSettings();
        Globals.EncoderPath = QStandardPaths::findExecutable(QStringLiteral("lame"));
        // Normal priority: an idle encoder would crawl while other tests load the machine.
        Globals.Priority = 1;
        Globals.InputFileTypes = {{QStringLiteral("1"), QStringLiteral("Wave files (*.wav)")}};
        job_ = std::make_unique<TEncodeJob>(ProgramSettings(), ProgramPresenter());
        nextSource_ = 0;
        outcomes_.clear();
        briefs_.clear();
        job_->OnFinished = [this](const TEncodeOutcome& outcome) {
            outcomes_ << outcome.Kind;
            briefs_ << outcome.Brief;
            if (outcome.Kind != TEncodeOutcome::TKind::Halted && outcome.Kind != TEncodeOutcome::TKind::Stopped)
                ++nextSource_;
        };
        music_ = dir_->File(QStringLiteral("My Music/"));
        QVERIFY(QDir().mkpath(music_));
    }
    void cleanup()
    {
        job_.reset();
        presenter_.reset();
        dir_.reset();
        Globals.InputFileTypes.clear();
    }

    // A name that a shell or a careless command line would take apart reaches
    // lame intact; the MP3 lands beside it with the WAV's length.
    void encodesWithRealLame()
    {
        WriteFile(SettingsFileName(), "[System]\r\nPriority=1\r\n[Files]\r\n1=/old/file.wav\r\n");
        const QString wav = Wav(QStringLiteral("say \"hi\" \\ $(x); -y ü.wav"), 2.0);
        Job().AddToEncodeList(wav, true);
        QCOMPARE(Job().EncodeList().size(), 1);
        QCOMPARE(ReadFile(ProgramSiblingFile(QStringLiteral(".lst"))), (wav + QStringLiteral("\r\n")).toUtf8());
        QCOMPARE(ReadFile(SettingsFileName()), QByteArray("[System]\r\nPriority=1\r\n"));

        Job().EncodeListed();
        QVERIFY(Job().Process().Active());
        QTRY_COMPARE_WITH_TIMEOUT(nextSource_, 1, 30000);
        QVERIFY2(presenter_->Messages.isEmpty(), qPrintable(presenter_->Texts().join(u'\n')));
        const QString mp3 = music_ + QStringLiteral("say \"hi\" \\ $(x); -y ü.mp3");
        QCOMPARE(Job().LastOutputPath(), mp3);
        QVERIFY(std::abs(DurationOf(mp3) - 2.0) < 0.1);
    }

    void missingEncoder()
    {
        Globals.EncoderPath = QStringLiteral("nolame");
        Job().AddToEncodeList(Wav(QStringLiteral("a.wav")), false);
        Job().EncodeListed();
        QCOMPARE(presenter_->Messages.size(), 1);
        const auto& m = presenter_->Messages.first();
        QVERIFY(m.IsBox);
        QCOMPARE(m.Text, QStringLiteral("The file \"nolame\" couldn't be found.\r\nPlease specify in the following "
                                        "options dialog the correct location of LAME."));
        QCOMPARE(m.Caption, QStringLiteral("Hint"));
        QCOMPARE(m.Buttons, (TButtons{TAnswer::Ok}));
        QCOMPARE(m.Kind, TMessageKind::Warning);
        QCOMPARE(m.DefaultButton, 0);
        QVERIFY(!Job().Process().Active());
        QCOMPARE(outcomes_, QList<TEncodeOutcome::TKind>{TEncodeOutcome::TKind::Halted});
        QCOMPARE(briefs_, QStringList{QStringLiteral("encoder not found")});
    }

    void nothingToEncode()
    {
        // Only types of the input-type table enter the list.
        const QString ogg = music_ + QStringLiteral("a.ogg");
        WriteFile(ogg, "OggS");
        Job().AddToEncodeList(ogg, false);
        Job().AddToEncodeList(music_ + QStringLiteral("missing.wav"), false);
        QVERIFY(Job().EncodeList().isEmpty());
        Job().EncodeListed();
        QCOMPARE(presenter_->Texts(), QStringList{QStringLiteral("There are no files to encode!")});
        QCOMPARE(presenter_->Messages.first().Caption, QStringLiteral("Hint"));
        QCOMPARE(presenter_->Messages.first().Buttons, (TButtons{TAnswer::Ok}));
        QCOMPARE(presenter_->Messages.first().Kind, TMessageKind::Warning);
        QCOMPARE(presenter_->Messages.first().DefaultButton, 0);
        QCOMPARE(nextSource_, 0);
    }

    void inputEqualsOutput()
    {
        Globals.InputFileTypes << qMakePair(QStringLiteral("2"), QStringLiteral("MP3 files (*.mp3)"));
        const QString mp3 = music_ + QStringLiteral("song.mp3");
        WriteFile(mp3, "ID3");
        Job().AddToEncodeList(mp3, false);
        Job().EncodeListed();
        QCOMPARE(presenter_->Messages.size(), 1);
        const auto& m = presenter_->Messages.first();
        QCOMPARE(m.Text, QStringLiteral("Input file and output file must be different!\r\n\r\nPlease correct this for \"") +
                             mp3 + QStringLiteral("\"."));
        QCOMPARE(m.Caption, QStringLiteral("Information"));
        QCOMPARE(m.Kind, TMessageKind::Information);
        QCOMPARE(m.Buttons, (TButtons{TAnswer::Ok}));
        QCOMPARE(ReadFile(mp3), QByteArray("ID3"));
        QCOMPARE(nextSource_, 0);
    }

    void overwrite_data()
    {
        QTest::addColumn<bool>("overwriteAll");
        QTest::addColumn<QList<TAnswer>>("answers");
        QTest::addColumn<bool>("encoded");
        QTest::newRow("Yes") << false << QList<TAnswer>{TAnswer::Yes} << true;
        QTest::newRow("No") << false << QList<TAnswer>{TAnswer::No} << false;
        QTest::newRow("Cancel") << false << QList<TAnswer>{TAnswer::Cancel} << false;
        QTest::newRow("Yes to All, confirmed") << false << QList<TAnswer>{TAnswer::YesToAll, TAnswer::Yes} << true;
        QTest::newRow("Yes to All, then No") << false << QList<TAnswer>{TAnswer::YesToAll, TAnswer::No} << false;
        QTest::newRow("already Yes to All") << true << QList<TAnswer>{} << true;
    }
    void overwrite()
    {
        QFETCH(bool, overwriteAll);
        QFETCH(QList<TAnswer>, answers);
        QFETCH(bool, encoded);
        const QString mp3 = music_ + QStringLiteral("old.mp3");
        WriteFile(mp3, "old");
        Job().AddToEncodeList(Wav(QStringLiteral("old.wav")), false);
        Job().OverwriteAll = overwriteAll;
        for (TAnswer a : answers) presenter_->Answer(a);

        Job().EncodeListed();
        // A declined file is skipped at once and the driver goes on.
        QCOMPARE(nextSource_, encoded ? 0 : 1);
        QTRY_COMPARE_WITH_TIMEOUT(nextSource_, 1, 30000);
        QCOMPARE(ReadFile(mp3) != "old", encoded);
        const QList<TAnswer> confirmedAll{TAnswer::YesToAll, TAnswer::Yes};
        QCOMPARE(Job().OverwriteAll, overwriteAll || answers == confirmedAll);

        QCOMPARE(presenter_->Messages.size(), answers.size());
        if (!answers.isEmpty()) {
            const auto& q = presenter_->Messages.first();
            QCOMPARE(q.Text, QStringLiteral("File \"") + mp3 +
                                 QStringLiteral("\" already exists.\r\n\r\nAre you sure you want to overwrite it?"));
            QCOMPARE(q.Caption, QStringLiteral("Overwrite file?"));
            QCOMPARE(q.Kind, TMessageKind::Confirmation);
            QCOMPARE(q.Buttons, (TButtons{TAnswer::Yes, TAnswer::No, TAnswer::Cancel, TAnswer::YesToAll}));
        }
        if (answers.size() == 2) {
            const auto& c = presenter_->Messages.last();
            QVERIFY(c.IsBox);
            QCOMPARE(c.Text, QStringLiteral("Are you sure to overwrite all existing files?"));
            QCOMPARE(c.Caption, QStringLiteral("Overwrite files?"));
            QCOMPARE(c.Buttons, (TButtons{TAnswer::Yes, TAnswer::No, TAnswer::Cancel}));
            QCOMPARE(c.Kind, TMessageKind::Confirmation);
            QCOMPARE(c.DefaultButton, 1);
        }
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
    // The file is reported with the encoder's last words, what the encoder
    // left is removed, and the batch goes on.
    void failingEncoder()
    {
        QFETCH(bool, fake);
        QFETCH(bool, oldMp3);
        QFETCH(QString, reason);
        if (fake) {
            // Called "lame" in the program's folder, found there by a bare name.
            QVERIFY(QFile::link(FakeChild(), ProgramFolder() + QStringLiteral("lame")));
            Globals.EncoderPath = QStringLiteral("lame");
        }
        Settings.CustomOptions = QStringLiteral("--bogus");
        const QString wav = Wav(QStringLiteral("bad.wav"));
        const QString mp3 = music_ + QStringLiteral("bad.mp3");
        if (oldMp3) {
            WriteFile(mp3, "old");
            presenter_->Answer(TAnswer::Yes);
        }
        Job().AddToEncodeList(wav, false);
        Job().EncodeListed();
        QTRY_COMPARE_WITH_TIMEOUT(nextSource_, 1, 30000);

        const auto& m = presenter_->Messages.last();
        QCOMPARE(m.Text, QStringLiteral("Could not encode \"") + wav + QStringLiteral("\".\r\n\r\n") +
                             reason.arg(Job().ResolvedEncoderPath()));
        QCOMPARE(m.Caption, QStringLiteral("Error"));
        QCOMPARE(m.Kind, TMessageKind::Error);
        QCOMPARE(m.Buttons, (TButtons{TAnswer::Ok}));
        QCOMPARE(ReadFile(mp3), oldMp3 ? QByteArray("old") : QByteArray());
        QCOMPARE(QFile::exists(mp3), oldMp3);
        // The list's few words: lame's own last line.
        QCOMPARE(briefs_.value(briefs_.size() - 1), QStringLiteral("encoder failed: ") + reason.arg(Job().ResolvedEncoderPath()));
    }

    // "&Stop" during the encode: the killed run is not reported, and ends as stopped.
    void stoppedRun()
    {
        Job().AddToEncodeList(Wav(QStringLiteral("long.wav"), 20.0), false);
        Job().EncodeListed();
        Job().Process().Terminate(0);
        WaitUntilIdle();
        QVERIFY(presenter_->Messages.isEmpty());
        QCOMPARE(outcomes_, QList<TEncodeOutcome::TKind>{TEncodeOutcome::TKind::Stopped});
    }

    void actionWhileRunningIsIgnored()
    {
        Job().AddToEncodeList(Wav(QStringLiteral("a.wav")), false);
        Job().EncodeListed();
        const pid_t pid = Job().Process().ProcessId();
        Job().EncodeListed();
        QCOMPARE(Job().Process().ProcessId(), pid);
        QTRY_COMPARE_WITH_TIMEOUT(nextSource_, 1, 30000);
        QVERIFY(presenter_->Messages.isEmpty());
    }

    // An encoder that cannot be started halts the batch, with the runner's reason.
    void startFailureHalts()
    {
        const QString notRunnable = ProgramFolder() + QStringLiteral("lame");
        WriteFile(notRunnable, "not a program");
        Globals.EncoderPath = notRunnable;
        Job().AddToEncodeList(Wav(QStringLiteral("a.wav")), false);
        Job().EncodeListed();
        QCOMPARE(presenter_->Texts(),
                 QStringList{QStringLiteral("Error creating process : 13 (%1)").arg(qt_error_string(EACCES))});
        QCOMPARE(presenter_->Messages.first().Buttons, (TButtons{TAnswer::Ok}));
        QCOMPARE(presenter_->Messages.first().Kind, TMessageKind::Error);
        QCOMPARE(presenter_->Messages.first().DefaultButton, 0);
        QVERIFY(!Job().Process().Active());
        QCOMPARE(outcomes_, QList<TEncodeOutcome::TKind>{TEncodeOutcome::TKind::Halted});
    }

    void encodeListRows()
    {
        Globals.InputFileTypes << qMakePair(QStringLiteral("2"), QStringLiteral("Odd (*.xyzq)"));
        QSignalSpy changed(&Job(), &TEncodeJob::EncodeListChanged);
        const QString wav = Wav(QStringLiteral("Tone.wav"));
        Job().AddToEncodeList(wav, false);
        Job().AddToEncodeList(music_ + QStringLiteral("TONE.WAV"), false);  // not there: nothing
        WriteWav(music_ + QStringLiteral("tone.WAV"), 0.1);
        Job().AddToEncodeList(music_ + QStringLiteral("tone.WAV"), false);  // same name, other case
        const QString odd = music_ + QStringLiteral("data.xyzq");
        WriteFile(odd, QByteArray("\x01\x02\x00\xff", 4));
        Job().AddToEncodeList(odd, false);
        QCOMPARE(Job().EncodeList().size(), 2);
        QCOMPARE(changed.size(), 2);

        const TEncodeRow& row = Job().EncodeList().first();
        QCOMPARE(row.Item.Name, QStringLiteral("Tone.wav"));
        QCOMPARE(row.Item.Folder, music_);
        QCOMPARE(row.Item.Size, QFileInfo(wav).size());
        QCOMPARE(row.SubItems().first(), music_);
        QVERIFY(!row.TypeText.isEmpty());
        QCOMPARE(Job().EncodeList().last().TypeText, QStringLiteral("XYZQ file"));

        Job().ClearEncodeList();
        QVERIFY(Job().EncodeList().isEmpty());
        QCOMPARE(changed.size(), 3);
    }

    void outputFolder()
    {
        const QString out = dir_->File(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        QCOMPARE(Job().OutputFolderFor(music_), music_);
        Settings.UseInputDir = false;
        QCOMPARE(Job().OutputFolderFor(music_), music_);
        Settings.OutDir = QStringLiteral("  ") + out + QStringLiteral("  ");
        QCOMPARE(Job().OutputFolderFor(music_), out + QLatin1Char('/'));
        Settings.OutDir = out + QStringLiteral("/missing/");
        QCOMPARE(Job().OutputFolderFor(music_), music_);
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
