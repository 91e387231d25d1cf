// Whole batches through the real pipeline and the real lame, without a window.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <functional>
#include <memory>

#include "conversion/Completeness.h"
#include "conversion/Converter.h"
#include "extract/MediaProbe.h"
#include "extract/TemporaryWav.h"
#include "settings/MessageTables.h"
#include "settings/Profile.h"
#include "settings/Records.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"
#include "core/Clock.h"
#include "conversion/BatchProgress.h"
#include "conversion/OutputPlanner.h"

namespace {


qint64 DurationOf(const QString& path)
{
    const TProbeResult probed = ProbeMedia(path);
    return probed.Playable() ? probed.Duration : -1;
}

constexpr qint64 Ms = 10000;  // 100-ns units per millisecond

// A front end as the window is one (PresentingObserver), that tells no end of
// the batch and records what it was asked. Told to, it answers the question
// at once itself, or holds questions and failures for the test.
class DriverObserver : public PresentingObserver {
public:
    void OverwriteAsked(const TOverwriteQuestion& question) override
    {
        Questions << question;
        if (HoldQuestions) return;
        if (Overwrite)
            Driver->AnswerOverwrite(question.Id, *Overwrite);
        else
            PresentingObserver::OverwriteAsked(question);
    }
    void FailureReported(const TFailureNotice& notice) override
    {
        Notices << notice;
        if (!HoldFailures) PresentingObserver::FailureReported(notice);
    }
    void BatchEnded(const TBatchSummary& summary) override { RecordingObserver::BatchEnded(summary); }
    QList<TOverwriteQuestion> Questions;
    QList<TFailureNotice> Notices;
    bool HoldFailures = false;   // failures wait for the test to acknowledge them
    bool HoldQuestions = false;  // questions wait for the test to answer them
    void SourceStarted(int index, const QString&) override { Started << index; }
    void SourceEncoding(int, const QString& wavPath, const QString&, const QStringList&) override { LastWav = wavPath; }
    std::optional<TOverwriteAnswer> Overwrite;
    QList<int> Started;
    QString LastWav;   // the last WAV file handed to the encoder
    void SourceProgressChanged(int index, TSourceStage stage, int percent) override
    {
        RecordingObserver::SourceProgressChanged(index, stage, percent);
        if (stage == TSourceStage::Extracting && percent == 0 && ExtractionBegins) ExtractionBegins(index);
    }
    std::function<void(int)> ExtractionBegins;
};

bool Append(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

} // namespace

using namespace Qt::StringLiterals;


class TestDriver : public QObject {
    Q_OBJECT

    std::unique_ptr<TempProgramDir> dir_;
    TSettings settings_;
    std::unique_ptr<ScriptedPresenter> presenter_;
    std::unique_ptr<DriverObserver> view_;
    TSourceList list_;
    std::unique_ptr<TConverter> conv_;

    QString Copy(const QString& fixture, const QString& name)
    {
        const QString target = dir_->File(name);
        QFile::remove(target);
        if (!QFile::copy(FixturePath(fixture), target)) qFatal("missing fixture %s", qPrintable(fixture));
        return target;
    }

    void Add(const QStringList& paths)
    {
        for (const QString& path : paths) AddSource(list_, path);
    }

    // Runs "&Go" and waits for the batch to end.
    bool RunBatch(int timeoutMs = 60000)
    {
        QSignalSpy ended(&conv_->Driver, &TConversionDriver::BatchEnded);
        conv_->Driver.StartBatch();
        return !ended.isEmpty() || ended.wait(timeoutMs);
    }

    QStringList Files() const { return QDir(dir_->Path()).entryList(QDir::Files, QDir::Name); }

    // The end of the batch: its counts, and the sources that failed, each with its few words.
    void VerifySummary(int converted, int failed, int skipped, const QStringList& failedFiles)
    {
        QVERIFY(!view_->Summaries.isEmpty());
        const TBatchSummary& end = view_->Summaries.last();
        QCOMPARE(end.Converted, converted);
        QCOMPARE(end.Failed, failed);
        QCOMPARE(end.Skipped, skipped);
        QStringList named, expected;
        for (const TSourceResult& result : end.NotConverted) {
            if (result.Outcome == TSourceResult::TOutcome::Skipped) continue;
            named << result.SourcePath;
            QVERIFY2(!FailureBrief(result).isEmpty(), qPrintable(result.SourcePath));
        }
        for (const QString& file : failedFiles) expected << dir_->File(file);
        named.sort();
        expected.sort();
        QCOMPARE(named, expected);
    }

    // Every source converted, and nothing was said on the way.
    void VerifyAllDone(int converted)
    {
        QVERIFY2(presenter_->Messages.isEmpty(), qPrintable(presenter_->Texts().join(u'\n')));
        VerifySummary(converted, 0, 0, {});
        QVERIFY(!view_->Summaries.last().Stopped && !view_->Summaries.last().Halted);
    }

    // An encoder that starts writing its output and then hangs, with a child of its own.
    void UseHangingEncoder()
    {
        const QString path = dir_->File(QStringLiteral("hanging-lame"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nfor last; do :; done\necho partial > \"$last\"\necho $$ > \"${last%/*}/encoder.pid\"\nsleep 60 &\nwait\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        settings_.Program.EncoderPath = path;
    }

    // Lets every event queued so far run, and those they queue in turn.
    void Drain(int rounds = 5)
    {
        for (int i = 0; i < rounds; ++i) {
            bool drained = false;
            QMetaObject::invokeMethod(this, [&] { drained = true; }, Qt::QueuedConnection);
            QTRY_VERIFY(drained);
        }
    }

private Q_SLOTS:
    void init()
    {
        dir_ = std::make_unique<TempProgramDir>();
        InitSettings(settings_);
        // The idle priority of the defaults would let a busy machine starve lame.
        settings_.Program.Priority = 1;
        SaveSettings(settings_);
        presenter_ = std::make_unique<ScriptedPresenter>();
        view_ = std::make_unique<DriverObserver>();
        list_.clear();
        conv_ = std::make_unique<TConverter>(list_, *view_, settings_.Ref());
        view_->Driver = &conv_->Driver;
        view_->Presenter = presenter_.get();
        settings_.Program.InputFileTypes = {{QStringLiteral("1"), QStringLiteral("*.wav")}};
    }

    void cleanup()
    {
        conv_.reset();
        view_.reset();
        presenter_.reset();
        dir_.reset();
    }

    void mixedBatchGivesOneMp3PerSource()
    {
        const QStringList names{QStringLiteral("a clip.avi"), QStringLiteral("b.wmv"), QStringLiteral("c.mpg"),
                                QStringLiteral("d.rm"), QStringLiteral("e.ra"), QStringLiteral("f.wma"),
                                QStringLiteral("g.mpeg"), QStringLiteral("h.dat"), QStringLiteral("i.rmvb")};
        const QStringList fixtures{QStringLiteral("clip.avi"), QStringLiteral("clip.wmv"), QStringLiteral("clip.mpg"),
                                   QStringLiteral("clip.rm"), QStringLiteral("clip.ra"), QStringLiteral("clip.wma"),
                                   QStringLiteral("clip.mpeg"), QStringLiteral("clip.dat"), QStringLiteral("clip.rmvb")};
        QStringList sources;
        for (int i = 0; i < names.size(); ++i) sources << Copy(fixtures[i], names[i]);
        Add(sources);
        QCOMPARE(conv_->List.size(), names.size());
        QVERIFY(RunBatch());
        VerifyAllDone(int(names.size()));
        for (const QString& source : sources) {
            const QString mp3 = source.left(source.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".mp3");
            QVERIFY2(QFile::exists(mp3), qPrintable(mp3));
            QVERIFY2(!QFile::exists(source.left(source.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".wav")),
                     qPrintable(source));
            // 2.5 s of tone; one MP3 frame (26 ms) of padding, and the MPEG demuxer drops up to 11 ms.
            const qint64 duration = DurationOf(mp3);
            QVERIFY2(qAbs(duration - 2500 * Ms) <= 40 * Ms, qPrintable(QStringLiteral("%1: %2 ms").arg(mp3).arg(duration / Ms)));
        }
        // The bar ends full (a front end clears its display once it has told the end),
        // and LastOpenDir names the sources' folder.
        QCOMPARE(view_->PerMille, 1000);
        QCOMPARE(settings_.Program.LastOpenDir, dir_->Path() + QLatin1Char('/'));
        QVERIFY(!conv_->Driver.IsBusy());
    }

    void vanishedAndFailingSourcesAreReported()
    {
        const QString gone = Copy(QStringLiteral("clip.avi"), QStringLiteral("gone.avi"));
        const QString good = Copy(QStringLiteral("clip.wmv"), QStringLiteral("good.wmv"));
        Add({gone, good});
        QVERIFY(QFile::remove(gone));
        QVERIFY(RunBatch());
        QCOMPARE(presenter_->Texts().first(), u"\"%1\" was not found; it was moved or deleted."_s.arg(gone));
        QCOMPARE(presenter_->Texts().size(), 1);
        VerifySummary(1, 1, 0, {QStringLiteral("gone.avi")});
        QCOMPARE(presenter_->Messages.first().Caption, QStringLiteral("Error"));
        QCOMPARE(presenter_->Messages.first().Kind, TMessageKind::Information);
        QVERIFY(QFile::exists(dir_->File(QStringLiteral("good.mp3"))));
    }

    // Downloads that stopped, and files joined with cat: none ends as converted,
    // and what could be decoded stays as an MP3; the intact files convert.
    void cutAndJoinedSourcesAreReported()
    {
        const QStringList fixtures{u"tone5.avi"_s, u"mono-8k.avi"_s, u"tone5.wmv"_s,
                                   u"tone5.wma"_s, u"tone5.rm"_s,    u"tone5.mpg"_s};
        QStringList sources;
        QHash<QString, bool> damaged;
        for (const QString& fixture : fixtures) {
            const QByteArray whole = ReadFile(FixturePath(fixture));
            QVERIFY(!whole.isEmpty());
            const QString stem = fixture.left(fixture.indexOf(u'.'));
            const QString suffix = fixture.mid(fixture.indexOf(u'.'));
            sources << Copy(fixture, stem + u"-whole"_s + suffix);
            damaged[sources.last()] = false;
            // An odd byte count: off every pack and block boundary.
            for (int percent : {10, 50, 95}) {
                sources << dir_->File(u"%1-%2%3"_s.arg(stem).arg(percent).arg(suffix));
                WriteFile(sources.last(), whole.left(whole.size() * percent / 100 + 1001));
                damaged[sources.last()] = true;
            }
        }
        for (const QString& fixture : {u"tone5.avi"_s, u"tone5.wma"_s}) {
            sources << dir_->File(u"joined-"_s + fixture);
            WriteFile(sources.last(), ReadFile(FixturePath(fixture)).repeated(2));
            damaged[sources.last()] = true;
        }
        settings_.Program.Jobs = 2;
        settings_.Encoder.QuietErrors = true;
        Add(sources);
        // A cut that leaves too little to open is refused as it is added, and said so there.
        QStringList listed;
        for (int i = 0; i < conv_->List.size(); ++i) listed << conv_->List.at(i)->SourcePath;
        for (const QString& source : sources)
            QVERIFY2(listed.contains(source) || damaged[source], qPrintable(source));
        QVERIFY(RunBatch(300000));
        QCOMPARE(view_->Results.size(), listed.size());
        for (const auto& [index, result] : view_->Results) {
            const QString said = result.Failure ? FailureBrief(*result.Failure) : u"converted"_s;
            const QString what = result.SourcePath + u": "_s + said;
            QVERIFY2(damaged.contains(result.SourcePath), qPrintable(what));
            QVERIFY2((result.Outcome == TOutcome::Converted) != damaged[result.SourcePath], qPrintable(what));
            if (!result.Failure) continue;
            const TFailureReason reason = result.Failure->Reason;
            // A cut so early that nothing plays may fail as it opens; later ones keep their MP3.
            if (reason == TFailureReason::CutShort || reason == TFailureReason::JoinedFiles) {
                QVERIFY2(QFile::exists(result.Mp3Path), qPrintable(what));
                QVERIFY2(said.startsWith(reason == TFailureReason::CutShort ? u"cut short"_s : u"holds a second file"_s),
                         qPrintable(what));
            }
            if (result.SourcePath.contains(u"joined"_s))
                QVERIFY2(reason == TFailureReason::JoinedFiles, qPrintable(what));
            if (result.SourcePath.contains(u"-95"_s) || result.SourcePath.contains(u"-50"_s))
                QVERIFY2(reason == TFailureReason::CutShort, qPrintable(what));
        }
    }

    // A source still being written: it grows while it is read.
    void sourceThatGrowsIsReported()
    {
        const QString source = Copy(u"tone5.avi"_s, u"growing.avi"_s);
        view_->ExtractionBegins = [&](int) { QVERIFY(Append(source, QByteArray(64 * 1024, '\0'))); };
        settings_.Encoder.QuietErrors = true;
        Add({source});
        QVERIFY(RunBatch());
        QCOMPARE(view_->Results.size(), 1);
        const TSourceResult& result = view_->Results.first().second;
        QVERIFY2(result.Failure && result.Failure->Reason == TFailureReason::SourceChanged,
                 qPrintable(result.Failure ? FailureBrief(*result.Failure) : u"converted"_s));
        QCOMPARE(FailureBrief(*result.Failure), u"the source changed while it was read"_s);
        QVERIFY(FailureText(*result.Failure).contains(source));
        QVERIFY(QFile::exists(result.Mp3Path));
    }

    // A WAV file of the user's where the source's would go: it stays as it
    // is, and the source converts all the same through a WAV of another name.
    void usersWavFileAtTheWavPath()
    {
        const QString a = Copy(QStringLiteral("clip.avi"), QStringLiteral("a.avi"));
        QFile wav(dir_->File(QStringLiteral("a.wav")));
        QVERIFY(wav.open(QIODevice::WriteOnly));
        wav.write("the user's own recording");
        wav.close();
        Add({a});
        QVERIFY(RunBatch());
        QVERIFY2(presenter_->Texts().isEmpty(), qPrintable(presenter_->Texts().join(u'|')));
        VerifySummary(1, 0, 0, {});
        QVERIFY(wav.open(QIODevice::ReadOnly));
        QCOMPARE(wav.readAll(), QByteArray("the user's own recording"));
        QCOMPARE(view_->Results.size(), 1);
        QVERIFY(QFile::exists(view_->Results.first().second.Mp3Path));
        // Our WAV went with its conversion; the user's stays alone beside the source.
        QCOMPARE(QDir(QFileInfo(a).path()).entryList(QStringList{u"*.wav"_s}, QDir::Files | QDir::Hidden),
                 QStringList{u"a.wav"_s});
    }

    void batchWhereEverySourceFails()
    {
        const QString a = Copy(QStringLiteral("video-only.avi"), QStringLiteral("a.avi"));
        const QString b = Copy(QStringLiteral("clip.avi"), QStringLiteral("b.avi"));
        Add({a, b});
        QFile::remove(b);
        const QStringList before = Files();
        QVERIFY(RunBatch());
        // Both are opened at once: either may fail first.
        QStringList failures = presenter_->Texts().mid(0, 2);
        failures.sort();
        QCOMPARE(failures,
                 (QStringList{u"\"%1\" was not found; it was moved or deleted."_s.arg(b),
                              QStringLiteral("File doesn't have audio or audio format unsupported\r\n, Please install "
                                             "proper CODEC first!")}));
        QCOMPARE(presenter_->Texts().size(), 2);
        VerifySummary(0, 2, 0, {QStringLiteral("a.avi"), QStringLiteral("b.avi")});
        QCOMPARE(Files(), before);
    }

    void stopDuringExtraction()
    {
        const QString a = Copy(QStringLiteral("clip.avi"), QStringLiteral("a.avi"));
        const QString b = Copy(QStringLiteral("clip.wmv"), QStringLiteral("b.wmv"));
        Add({a, b});
        // One source at a time; the user's MP3 belongs to the second, whose question never comes.
        settings_.Program.Jobs = 1;
        const QString userMp3 = dir_->File(QStringLiteral("b.mp3"));
        QFile f(userMp3);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("the user's own file");
        f.close();

        // "&Go" returns with the first extraction running; its end of stream is still queued.
        conv_->Driver.StartBatch();
        QVERIFY(conv_->Driver.IsBusy());
        QVERIFY(QFile::exists(dir_->File(QStringLiteral("a.wav"))));

        QCOMPARE(conv_->Driver.CurrentIndex(), 0);

        // No encoder to wait for: the batch has ended when Stop returns.
        QSignalSpy ended(&conv_->Driver, &TConversionDriver::BatchEnded);
        QVERIFY(conv_->Driver.Stop());
        QCOMPARE(ended.size(), 1);
        QVERIFY(!conv_->Driver.IsBusy());
        QCOMPARE(conv_->Driver.CurrentIndex(), -1);
        QVERIFY(!QFile::exists(dir_->File(QStringLiteral("a.wav"))));
        QCOMPARE(FileHash(userMp3), QCryptographicHash::hash("the user's own file", QCryptographicHash::Sha1));
        QVERIFY(view_->FileName.isEmpty());
        // Nothing arrives later from the stopped graph: whatever it had handed
        // over was queued before the stop returned, so once a call queued now
        // has run, nothing more can come.
        QSignalSpy sourceEnded(&conv_->Driver, &TConversionDriver::SourceEnded);
        bool drained = false;
        QMetaObject::invokeMethod(this, [&] { drained = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(drained);
        QVERIFY(!conv_->Driver.IsBusy());
        QVERIFY(sourceEnded.isEmpty());
        QCOMPARE(view_->Results.size(), 1);
        QCOMPARE(view_->Results.first().second.Outcome, TSourceResult::TOutcome::Stopped);

        // "&Go" again starts from the first source.
        QVERIFY(presenter_->Messages.isEmpty());
        presenter_->Answer(TAnswer::YesToAll);
        presenter_->Answer(TAnswer::Yes);
        QVERIFY(RunBatch());
        QVERIFY(QFile::exists(dir_->File(QStringLiteral("b.mp3"))));
        QVERIFY(FileHash(userMp3) != QCryptographicHash::hash("the user's own file", QCryptographicHash::Sha1));
    }

    void stopDuringEncoding()
    {
        UseHangingEncoder();
        const QString a = Copy(QStringLiteral("clip.avi"), QStringLiteral("a.avi"));
        Add({a});
        conv_->Driver.StartBatch();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir_->File(QStringLiteral("encoder.pid"))), 10000);
        QCOMPARE(conv_->Driver.EncoderProcessIds().size(), 1);
        const pid_t encoder = pid_t(conv_->Driver.EncoderProcessIds().first());

        // Stop returns at once; the batch ends when the killed encoder is
        // reported gone, through the program's own event loop.
        QSignalSpy ended(&conv_->Driver, &TConversionDriver::BatchEnded);
        QVERIFY(conv_->Driver.Stop());
        QVERIFY(ended.isEmpty());
        QVERIFY(conv_->Driver.IsBusy());
        QVERIFY(!conv_->Driver.StartBatch());
        QVERIFY(ended.wait(10000));
        QCOMPARE(ended.size(), 1);
        QVERIFY(ended.first().first().toBool());
        QVERIFY(!conv_->Driver.IsBusy());
        QVERIFY(!QFile::exists(dir_->File(QStringLiteral("a.wav"))));
        QVERIFY(!QFile::exists(dir_->File(QStringLiteral("a.mp3"))));
        // Nor the file the encoder was writing.
        QCOMPARE(QDir(dir_->Path()).entryList({QStringLiteral("*.quillmere-part")}, QDir::Files | QDir::Hidden),
                 QStringList());
        QVERIFY(::kill(encoder, 0) != 0);  // gone and reaped
        // No error about the encoder we ended ourselves.
        QVERIFY2(presenter_->Messages.isEmpty() && view_->Notices.isEmpty(), qPrintable(presenter_->Texts().join(u'\n')));
        // The source in flight ended stopped, and only once.
        QCOMPARE(view_->Results.size(), 1);
        QVERIFY(view_->Results.first().second.Outcome == TSourceResult::TOutcome::Stopped);
        QCOMPARE(view_->Summaries.size(), 1);
        QVERIFY(view_->Summaries.first().Stopped);
    }

    // Nothing runs: Stop refuses, and so does "&Go" on an empty list; the front end words it.
    // The question about an MP3 that stands there is an event with an id: the
    // source waits, without any loop of the driver's own, until the answer
    // comes back, and only the open question's answer counts.
    void overwriteQuestionWaitsForItsAnswer()
    {
        view_->HoldQuestions = true;
        const QString a = Copy(QStringLiteral("clip.avi"), QStringLiteral("a.avi"));
        WriteFile(dir_->File(QStringLiteral("a.mp3")), "mine");
        Add({a});
        QSignalSpy ended(&conv_->Driver, &TConversionDriver::BatchEnded);
        QVERIFY(conv_->Driver.StartBatch());
        // Asked from a turn of its own, not from inside "&Go".
        QVERIFY(view_->Questions.isEmpty());
        QTRY_COMPARE(view_->Questions.size(), 1);
        const TOverwriteQuestion question = view_->Questions.first();
        QCOMPARE(question.Index, 0);
        QCOMPARE(question.Mp3Path, dir_->File(QStringLiteral("a.mp3")));
        Drain();
        QVERIFY(view_->Extracted.isEmpty());
        QVERIFY(!QFile::exists(dir_->File(QStringLiteral("a.wav"))));
        QVERIFY(ended.isEmpty());
        QVERIFY(conv_->Driver.IsBusy());
        QVERIFY(presenter_->Messages.isEmpty());

        QVERIFY(!conv_->Driver.AnswerOverwrite(question.Id + 1, TOverwriteAnswer::Yes));
        QVERIFY(conv_->Driver.AnswerOverwrite(question.Id, TOverwriteAnswer::Yes));
        QVERIFY(!conv_->Driver.AnswerOverwrite(question.Id, TOverwriteAnswer::No));
        QVERIFY(ended.wait(60000));
        QCOMPARE(view_->Questions.size(), 1);
        VerifySummary(1, 0, 0, {});
        QVERIFY(ReadFile(dir_->File(QStringLiteral("a.mp3"))) != "mine");
    }

    // A failed source holds its slot until the front end acknowledges it;
    // "&Stop" meanwhile ends the batch, and the late acknowledgement is ignored.
    void failureHoldsItsSlotUntilSeen_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("seen") << false;
        QTest::newRow("stopped meanwhile") << true;
    }
    void failureHoldsItsSlotUntilSeen()
    {
        QFETCH(bool, stop);
        view_->HoldFailures = true;
        settings_.Program.Jobs = 1;
        const QString gone = Copy(QStringLiteral("clip.avi"), QStringLiteral("gone.avi"));
        Add({gone, Copy(QStringLiteral("clip.wmv"), QStringLiteral("b.wmv"))});
        QVERIFY(QFile::remove(gone));
        QSignalSpy ended(&conv_->Driver, &TConversionDriver::BatchEnded);
        QVERIFY(conv_->Driver.StartBatch());
        QTRY_COMPARE(view_->Notices.size(), 1);
        const TFailureNotice notice = view_->Notices.first();
        QCOMPARE(notice.Index, 0);
        QCOMPARE(notice.Failure.Reason, TFailureReason::NotFound);
        Drain();
        QCOMPARE(view_->Started, QList<int>{0});
        QVERIFY(view_->Results.isEmpty());
        if (stop) {
            QVERIFY(conv_->Driver.Stop());
            QCOMPARE(ended.size(), 1);
            QVERIFY(!conv_->Driver.AcknowledgeFailure(notice.Id));
            QCOMPARE(view_->Results.size(), 1);
            QCOMPARE(view_->Results.first().second.Outcome, TSourceResult::TOutcome::Stopped);
            return;
        }
        QVERIFY(conv_->Driver.AcknowledgeFailure(notice.Id));
        QVERIFY(ended.wait(60000));
        QCOMPARE(view_->Started, (QList<int>{0, 1}));
        VerifySummary(1, 1, 0, {QStringLiteral("gone.avi")});
    }

    void stopWhenIdle()
    {
        QSignalSpy ended(&conv_->Driver, &TConversionDriver::BatchEnded);
        QVERIFY(!conv_->Driver.Stop());
        QVERIFY(!conv_->Driver.StartBatch());
        QVERIFY(!conv_->Driver.IsBusy());
        QVERIFY(ended.isEmpty());
        QVERIFY(presenter_->Messages.isEmpty());
    }

    // (The window's list refuses changes while busy: the list's own tests.)
    void goWhileBusyIsRefused()
    {
        Add({Copy(QStringLiteral("clip.avi"), QStringLiteral("a.avi"))});
        QVERIFY(conv_->Driver.StartBatch());
        // Refused while busy; the front end says "Extracting Process is already running!".
        QVERIFY(!conv_->Driver.StartBatch());
        QCOMPARE(conv_->List.size(), 1);
        QSignalSpy ended(&conv_->Driver, &TConversionDriver::BatchEnded);
        QVERIFY(ended.wait(30000));
    }

    void existingMp3Answers_data()
    {
        QTest::addColumn<QList<TAnswer>>("answers");
        QTest::addColumn<bool>("firstOverwritten");
        QTest::addColumn<bool>("secondOverwritten");
        QTest::addColumn<int>("questions");
        QTest::newRow("Yes to All") << QList<TAnswer>{TAnswer::YesToAll, TAnswer::Yes} << true << true << 2;
        QTest::newRow("Yes to All, then No") << QList<TAnswer>{TAnswer::YesToAll, TAnswer::No, TAnswer::No} << false << false << 3;
        QTest::newRow("No") << QList<TAnswer>{TAnswer::No, TAnswer::Yes} << false << true << 2;
        QTest::newRow("Cancel") << QList<TAnswer>{TAnswer::Cancel, TAnswer::Cancel} << false << false << 2;
    }

    void existingMp3Answers()
    {
        QFETCH(QList<TAnswer>, answers);
        QFETCH(bool, firstOverwritten);
        QFETCH(bool, secondOverwritten);
        QFETCH(int, questions);
        const QString a = Copy(QStringLiteral("clip.avi"), QStringLiteral("a.avi"));
        const QString b = Copy(QStringLiteral("clip.wmv"), QStringLiteral("b.wmv"));
        const QByteArray mine("mine");
        for (const char* name : {"a.mp3", "b.mp3"}) {
            QFile f(dir_->File(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(mine);
        }
        Add({a, b});
        // Asked before anything of the source is extracted.
        presenter_->OnNextMessage([&] {
            QVERIFY(view_->Extracted.isEmpty());
            QVERIFY(!QFile::exists(dir_->File(QStringLiteral("a.wav"))));
        });
        for (TAnswer answer : answers) presenter_->Answer(answer);
        QVERIFY(RunBatch());
        QCOMPARE(presenter_->Messages.size(), questions);
        QCOMPARE(presenter_->Messages.first().Caption, QStringLiteral("Overwrite file?"));
        QCOMPARE(presenter_->Messages.first().Text,
                 QStringLiteral("File \"%1\" already exists.\r\n\r\nAre you sure you want to overwrite it?")
                     .arg(dir_->File(QStringLiteral("a.mp3"))));
        auto overwritten = [&](const char* name) {
            return FileHash(dir_->File(QLatin1String(name))) != QCryptographicHash::hash(mine, QCryptographicHash::Sha1);
        };
        QCOMPARE(overwritten("a.mp3"), firstOverwritten);
        QCOMPARE(overwritten("b.mp3"), secondOverwritten);
        // A source whose MP3 is kept is never extracted.
        QCOMPARE(view_->Extracted.contains(0), firstOverwritten);
        QCOMPARE(view_->Extracted.contains(1), secondOverwritten);
        const int converted = int(firstOverwritten) + int(secondOverwritten);
        VerifySummary(converted, 0, 2 - converted, {});
        QVERIFY(!QFile::exists(dir_->File(QStringLiteral("a.wav"))));
        QVERIFY(!QFile::exists(dir_->File(QStringLiteral("b.wav"))));
    }

    void quietErrors_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("boxes") << false;
        QTest::newRow("only in the list") << true;
    }

    // A source without sound between good ones: with quiet errors nothing
    // stops the batch until its end, which names it.
    void quietErrors()
    {
        QFETCH(bool, quiet);
        settings_.Encoder.QuietErrors = quiet;
        settings_.Program.Jobs = 1;
        const QString a = Copy(QStringLiteral("video-only.avi"), QStringLiteral("a.avi"));
        const QString b = Copy(QStringLiteral("clip.wmv"), QStringLiteral("b.wmv"));
        const QString c = Copy(QStringLiteral("clip.mpg"), QStringLiteral("c.mpg"));
        Add({a, b, c});
        QVERIFY(RunBatch());
        const int boxes = quiet ? 0 : 1;
        QCOMPARE(presenter_->Messages.size(), boxes);
        QCOMPARE(view_->Notices.size(), boxes);
        VerifySummary(2, 1, 0, {QStringLiteral("a.avi")});
        QCOMPARE(view_->Results.size(), 3);
        // The list has the full text either way.
        QVERIFY(!ToldTexts(view_->Results.first().second).isEmpty());
        QCOMPARE(view_->Results.first().second.Outcome, TSourceResult::TOutcome::Failed);
    }

    void encoderThatFailsGoesOn()
    {
        settings_.Encoder.CustomOptions = QStringLiteral("--no-such-option");
        Add({Copy(QStringLiteral("clip.avi"), QStringLiteral("a.avi")), Copy(QStringLiteral("clip.wmv"), QStringLiteral("b.wmv"))});
        QVERIFY(RunBatch());
        QCOMPARE(presenter_->Messages.size(), 2);
        // Two encoders may run at once: either may fail first.
        QCOMPARE(presenter_->Messages.at(0).Caption, QStringLiteral("Error"));
        const QString failures = presenter_->Texts().mid(0, 2).join(QLatin1Char('\n'));
        // Named by their sources: the WAV files are ours.
        QVERIFY2(failures.contains(u"\"%1\""_s.arg(dir_->File(u"a.avi"_s))) && failures.contains(u"\"%1\""_s.arg(dir_->File(u"b.wmv"_s))),
                 qPrintable(failures));
        VerifySummary(0, 2, 0, {QStringLiteral("a.avi"), QStringLiteral("b.wmv")});
        // Each failed file with the encoder's own words.
        for (const TSourceResult& result : view_->Summaries.last().NotConverted)
            QVERIFY2(FailureBrief(result).contains(QStringLiteral("unrecognized option --no-such-option")),
                     qPrintable(FailureBrief(result)));
        QVERIFY(!QFile::exists(dir_->File(QStringLiteral("a.mp3"))));
        QVERIFY(!QFile::exists(dir_->File(QStringLiteral("a.wav"))));
    }

    void missingEncoderHaltsTheBatch()
    {
        settings_.Program.EncoderPath = dir_->File(QStringLiteral("no-lame"));
        Add({Copy(QStringLiteral("clip.avi"), QStringLiteral("a.avi"))});
        QVERIFY(RunBatch(10000));
        QVERIFY(!conv_->Driver.IsBusy());
        QCOMPARE(view_->Summaries.size(), 1);
        QVERIFY(view_->Summaries.first().Halted);
        // Why, for the front end to tell.
        QVERIFY(view_->Summaries.first().HaltedBy);
        QCOMPARE(FailureMessages(*view_->Summaries.first().HaltedBy).first().Caption, QStringLiteral("Hint"));
        // A halted batch leaves no WAV file behind.
        QVERIFY(!QFile::exists(dir_->File(QStringLiteral("a.wav"))));
        settings_.Program.EncoderPath = DefaultEncoderPath();
        QVERIFY(RunBatch());
        QVERIFY(QFile::exists(dir_->File(QStringLiteral("a.mp3"))));
        QVERIFY(!QFile::exists(dir_->File(QStringLiteral("a.wav"))));
    }

    // The records change only when what they say changes: a batch from the
    // folder the settings already name leaves the settings file alone (here
    // marked read-only, so any write would be reported).
    void recordsAreWrittenOnlyWhenTheyChange()
    {
        Add({Copy(QStringLiteral("clip.avi"), QStringLiteral("a.avi")), Copy(QStringLiteral("clip.wmv"), QStringLiteral("b.wmv")),
             Copy(QStringLiteral("clip.wma"), QStringLiteral("c.wma"))});
        WriteIniString(QStringLiteral("System"), QStringLiteral("LastOpenDir"), dir_->Path() + QLatin1Char('/'));
        QVERIFY(QFile::setPermissions(SettingsFileName(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QStringList notSaved;
        connect(&conv_->Driver, &TConversionDriver::RecordNotSaved, this, [&](const QString& text) { notSaved << text; });
        QVERIFY(RunBatch());
        QCOMPARE(notSaved, QStringList());
        VerifyAllDone(3);
        // The list file names the last file handed to the encoder.
        QFile list(ProgramSiblingFile(QStringLiteral(".lst")));
        QVERIFY(list.open(QIODevice::ReadOnly));
        QCOMPARE(list.readAll(), (dir_->File(QStringLiteral("c.wav")) + QStringLiteral("\r\n")).toUtf8());
    }

    // Handed over in quick succession, the records are written far fewer times
    // than there are sources, and the files end with the last state.
    void recordsAreCoalescedOffTheInterfaceThread()
    {
        settings_.Program.Jobs = 2;
        constexpr int Sources = 6;
        QStringList sources;
        for (int i = 0; i < Sources; ++i) sources << Copy(QStringLiteral("clip.wma"), QStringLiteral("s%1.wma").arg(i));
        Add(sources);
        // The first write waits until every source has ended: the others pile up behind it.
        QSemaphore allEnded;
        conv_->Driver.Records().BeforeWrite = [&allEnded, first = true]() mutable {
            if (std::exchange(first, false)) allEnded.acquire();
        };
        int ended = 0;
        connect(&conv_->Driver, &TConversionDriver::SourceEnded, this, [&] {
            if (++ended == Sources) allEnded.release();
        });
        QVERIFY(RunBatch());
        VerifyAllDone(Sources);
        QVERIFY2(conv_->Driver.Records().WritesDone() <= 2, qPrintable(QString::number(conv_->Driver.Records().WritesDone())));
        QFile list(ListFileName());
        QVERIFY(list.open(QIODevice::ReadOnly));
        QCOMPARE(list.readAll(), (view_->LastWav + QStringLiteral("\r\n")).toUtf8());
        QCOMPARE(TProfile(SettingsFileName()).ReadString(u"System"_s, u"LastOpenDir"_s, QString()), dir_->Path() + QLatin1Char('/'));
    }

    // Destroyed while a write is in flight and another waits, the writer still
    // leaves the last state on disk, as a clean exit does.
    void recordWriterWritesTheLastStateWhenDestroyed()
    {
        QSemaphore mayWrite;
        std::atomic<int> writes = 0;
        {
            TRecordWriter writer;
            writer.BeforeWrite = [&] {
                if (writes++ == 0) mayWrite.acquire();
            };
            for (int i = 0; i < 50; ++i)
                writer.Record(settings_.Program, {u"/records/%1.wav"_s.arg(i)}, u"/records/%1/"_s.arg(i));
            QCOMPARE(settings_.Program.LastOpenDir, u"/records/49/"_s);
            mayWrite.release();
        }
        QVERIFY2(writes <= 2, qPrintable(QString::number(writes)));
        QFile list(ListFileName());
        QVERIFY(list.open(QIODevice::ReadOnly));
        QCOMPARE(list.readAll(), QByteArray("/records/49.wav\r\n"));
        QCOMPARE(TProfile(SettingsFileName()).ReadString(u"System"_s, u"LastOpenDir"_s, QString()), u"/records/49/"_s);
    }

    // With several jobs the longest sound tracks start first; with one, the list order holds.
    void longestSourcesStartFirst()
    {
        QFETCH(int, jobs);
        QFETCH(QList<int>, started);
        settings_.Program.Jobs = jobs;
        Add({Copy(u"clip.wma"_s, u"short.wma"_s), Copy(u"tone5.wma"_s, u"long.wma"_s), Copy(u"tone5.avi"_s, u"middle.avi"_s)});
        // The order follows the lengths the list knows: shorter than the sound, so none counts as cut short.
        QVERIFY(conv_->List.at(1)->Duration > 4000 * Ms);
        conv_->List.at(0)->Duration = 1000 * Ms;
        conv_->List.at(2)->Duration = 3000 * Ms;
        QVERIFY(RunBatch());
        VerifyAllDone(3);
        QCOMPARE(view_->Started, started);
    }
    void longestSourcesStartFirst_data()
    {
        QTest::addColumn<int>("jobs");
        QTest::addColumn<QList<int>>("started");
        QTest::newRow("one job") << 1 << QList<int>{0, 1, 2};
        QTest::newRow("two jobs") << 2 << QList<int>{1, 2, 0};
    }

    // Sources that would write one MP3 take their names in list order, not by
    // length: the first listed gets "x.mp3" although it is the shorter.
    // What the list's probe found is what the extraction uses; a file replaced
    // after it was listed is probed again, and its own tracks count.
    void sourcesAreProbedOnceUnlessChanged()
    {
        const QString kept = Copy(u"two-tracks.mkv"_s, u"kept.mkv"_s);
        const QString replaced = Copy(u"in-vorbis.mkv"_s, u"replaced.mkv"_s);
        Add({kept, replaced});
        QCOMPARE(conv_->List.size(), 2);
        QCOMPARE(conv_->List.at(1)->AudioStreams.size(), 1);
        const int listed = ProbeCount();
        QVERIFY(QFile::remove(replaced));
        QVERIFY(QFile::copy(FixturePath(u"two-tracks.mkv"_s), replaced));
        QVERIFY(RunBatch());
        QCOMPARE(ProbeCount(), listed + 1);
        QCOMPARE(view_->Results.size(), 2);
        for (const auto& [index, result] : view_->Results) {
            QVERIFY2(result.Outcome == TOutcome::Converted, qPrintable(ToldTexts(result).join(u'|')));
            QVERIFY(result.AudioTrack);
            QCOMPARE(result.AudioTrack->Number, 2);   // flagged default
            QCOMPARE(result.AudioTrack->Language, u"fra"_s);
        }
        QCOMPARE(conv_->List.at(1)->AudioStreams.size(), 2);
    }

    // A track asked for that a source does not have fails that source; the next converts.
    void missingAudioTrackFailsTheSource()
    {
        const QString one = Copy(u"in-vorbis.mkv"_s, u"one.mkv"_s);
        const QString two = Copy(u"two-tracks.mkv"_s, u"two.mkv"_s);
        Add({one, two});
        conv_->Driver.SetAudioTrackOverride(u"eng"_s);
        settings_.Encoder.QuietErrors = true;
        QVERIFY(RunBatch());
        QCOMPARE(view_->Results.size(), 2);
        for (const auto& [index, result] : view_->Results) {
            if (index == 0) {
                QVERIFY(result.Failure);
                QCOMPARE(result.Failure->Reason, TFailureReason::NoSuchAudioTrack);
                QCOMPARE(FailureBrief(*result.Failure), u"no audio track eng"_s);
            } else {
                QVERIFY2(result.Outcome == TOutcome::Converted, qPrintable(ToldTexts(result).join(u'|')));
                QCOMPARE(result.AudioTrack->Number, 1);
            }
        }
    }

    void sharedNamesFollowTheListOrder()
    {
        settings_.Program.Jobs = 2;
        Add({Copy(u"clip.wma"_s, u"x.wma"_s), Copy(u"tone5.wma"_s, u"y.wma"_s), Copy(u"tone5.avi"_s, u"x.avi"_s)});
        // Below their sound's 5 s, so that the two 5 s sources cannot tie.
        QVERIFY(conv_->List.at(1)->Duration > 4500 * Ms);
        conv_->List.at(2)->Duration = 4000 * Ms;
        QVERIFY(RunBatch());
        VerifyAllDone(3);
        QCOMPARE(view_->Started, (QList<int>{1, 0, 2}));
        const qint64 first = DurationOf(dir_->File(u"x.mp3"_s)), second = DurationOf(dir_->File(u"x (2).mp3"_s));
        QVERIFY2(first > 0 && first < 3000 * Ms && second > 4500 * Ms,
                 qPrintable(u"x.mp3: %1 ms, x (2).mp3: %2 ms"_s.arg(first / Ms).arg(second / Ms)));
    }

    void unwritableProgramFolderDoesNotStopTheBatch()
    {
        // Installed where it may not write: no list file, no settings file.
        SetProgramFilePath(QStringLiteral("/proc/no-such-folder/quillmere"));
        Add({Copy(QStringLiteral("clip.avi"), QStringLiteral("a.avi"))});
        QVERIFY(RunBatch());
        VerifyAllDone(1);
        QVERIFY(QFile::exists(dir_->File(QStringLiteral("a.mp3"))));
    }

    void zeroTotalDurationShowsNoProgress()
    {
        Add({Copy(QStringLiteral("clip.avi"), QStringLiteral("a.avi"))});
        conv_->List.first()->Duration = 0;
        QVERIFY(RunBatch());
        VerifyAllDone(1);
        QVERIFY(QFile::exists(dir_->File(QStringLiteral("a.mp3"))));
    }

    // One "No to All" keeps every existing MP3 of the batch; the next batch asks again.
    void noToAllAcrossABatch()
    {
        QStringList sources;
        const QByteArray mine("mine");
        for (const char* name : {"a", "b", "c"}) {
            sources << Copy(QStringLiteral("clip.avi"), QLatin1String(name) + QStringLiteral(".avi"));
            WriteFile(dir_->File(QLatin1String(name) + QStringLiteral(".mp3")), mine);
        }
        Add(sources);
        presenter_->Answer(TAnswer::NoToAll);
        QVERIFY(RunBatch());
        QCOMPARE(presenter_->Messages.size(), 1);
        QCOMPARE(presenter_->Messages.first().Caption, QStringLiteral("Overwrite file?"));
        QCOMPARE(presenter_->Messages.first().Buttons,
                 (TButtons{TAnswer::Yes, TAnswer::No, TAnswer::Cancel, TAnswer::NoToAll, TAnswer::YesToAll}));
        VerifySummary(0, 0, 3, {});
        QVERIFY(view_->Extracted.isEmpty());
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) QCOMPARE(ReadFile(dir_->File(QLatin1String(name))), mine);

        // Reset with the batch: asked again, and Enter (the default) keeps the file.
        presenter_->Messages.clear();
        QVERIFY(RunBatch());
        QCOMPARE(presenter_->Messages.size(), 3);
        for (int i = 0; i < 3; ++i) QCOMPARE(presenter_->Messages.at(i).Caption, QStringLiteral("Overwrite file?"));
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) QCOMPARE(ReadFile(dir_->File(QLatin1String(name))), mine);
    }

    // A source whose MP3 would be the source itself fails and stays as it was,
    // whatever the overwrite answer; the batch goes on. With another output
    // folder its MP3 goes there as usual.
    void sourceIsNeverItsOwnMp3_data()
    {
        QTest::addColumn<QString>("outputFolder");   // "": beside the source; "linked": its own folder, through a link
        QTest::addColumn<bool>("refused");
        QTest::newRow("beside itself") << QString() << true;
        QTest::newRow("its own folder, spelled through a link") << QStringLiteral("linked") << true;
        QTest::newRow("another output folder") << QStringLiteral("out") << false;
    }
    void sourceIsNeverItsOwnMp3()
    {
        QFETCH(QString, outputFolder);
        QFETCH(bool, refused);
        // An MP3 as lame wrote it, inside a film; taken out as it is.
        const QString music = dir_->File(QStringLiteral("music"));
        QVERIFY(QDir().mkpath(music));
        const QString mp3 = music + QStringLiteral("/song.mp3");
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                                                FixturePath(QStringLiteral("clip.avi")), QStringLiteral("-vn"),
                                                QStringLiteral("-c:a"), QStringLiteral("copy"), mp3});
        QVERIFY(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0);
        const QByteArray before = FileHash(mp3);
        // Added through a link to its folder when the output folder names the folder itself.
        QString source = mp3;
        if (outputFolder == QLatin1String("linked")) {
            QVERIFY(QFile::link(music, dir_->File(QStringLiteral("link"))));
            source = dir_->File(QStringLiteral("link/song.mp3"));
            settings_.Encoder.OutDir = music;
        } else if (!outputFolder.isEmpty()) {
            QVERIFY(QDir().mkpath(dir_->File(outputFolder)));
            settings_.Encoder.OutDir = dir_->File(outputFolder);
        }
        settings_.Encoder.UseInputDir = outputFolder.isEmpty();
        const QString other = Copy(QStringLiteral("clip.wmv"), QStringLiteral("other.wmv"));
        Add({source, other});
        QCOMPARE(conv_->List.size(), 2);
        // As with "--overwrite yes": every existing MP3 may be replaced.
        view_->Overwrite = TOverwriteAnswer::Yes;
        QVERIFY(RunBatch());

        QCOMPARE(FileHash(mp3), before);
        QCOMPARE(view_->Results.size(), 2);
        const TSourceResult& first =
            (view_->Results.at(0).first == 0 ? view_->Results.at(0) : view_->Results.at(1)).second;
        if (refused) {
            const TMessage& told = presenter_->Messages.first();
            QCOMPARE(told.Text, QStringLiteral("Input file and output file must be different!\r\n\r\nPlease correct this for \"%1\".")
                                    .arg(mp3));
            QCOMPARE(told.Caption, QStringLiteral("Information"));
            QCOMPARE(told.Kind, TMessageKind::Information);
            QCOMPARE(told.Buttons, TButtons{TAnswer::Ok});
            QCOMPARE(first.Outcome, TSourceResult::TOutcome::Failed);
            QVERIFY(first.Failure);
            QCOMPARE(first.Failure->Reason, TFailureReason::WouldReplaceSource);
            VerifySummary(1, 1, 0, {source.mid(dir_->Path().size() + 1)});
            QCOMPARE(view_->Extracted, QList<int>{1});
        } else {
            VerifyAllDone(2);
            QVERIFY(QFileInfo(dir_->File(outputFolder + QStringLiteral("/song.mp3"))).size() > 0);
        }
        const QString otherFolder = outputFolder.isEmpty() ? dir_->Path() : outputFolder == QLatin1String("linked") ? music : dir_->File(outputFolder);
        QVERIFY(QFileInfo(otherFolder + QStringLiteral("/other.mp3")).size() > 0);
    }

    // Every reason has its code, its few words and its message; the codes are
    // unique, as scripts tell reasons apart by them.
    void reasonTable()
    {
        QSet<QString> codes;
        for (TFailureReason reason : AllFailureReasons()) {
            TFailure failure(reason, QStringLiteral("/m/a.avi"), QStringLiteral("detail"));
            failure.Code = 2;
            failure.Seconds = 60;
            failure.Decoded = 20000000;
            failure.Expected = 50000000;
            failure.Action = TFileAction::Write;
            const QString code = FailureCode(reason);
            QVERIFY2(QRegularExpression(QStringLiteral("^[a-z]+(-[a-z0-9]+)*$")).match(code).hasMatch(), qPrintable(code));
            QVERIFY2(!codes.contains(code), qPrintable(code));
            codes << code;
            QVERIFY2(!FailureBrief(failure).isEmpty(), qPrintable(code));
            const QList<TMessage> messages = FailureMessages(failure);
            QVERIFY2(!messages.isEmpty(), qPrintable(code));
            for (const TMessage& m : messages) {
                QVERIFY2(!m.Text.isEmpty() && !m.Caption.isEmpty(), qPrintable(code));
                QVERIFY2(!m.Text.contains(u'{') && !m.Text.contains(u'['), qPrintable(m.Text));
                QCOMPARE(m.Buttons, TButtons{TAnswer::Ok});
            }
        }
    }

    // The few words and the messages of reasons whose texts carry details.
    void reasonTexts_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("brief");
        QTest::addColumn<QString>("text");
        using R = TFailureReason;
        QTest::newRow("stalled") << int(R::Stalled) << QString() << QString() << 0 << QString() << u"no audio for 60 s"_s
                                 << u"No audio could be decoded for 60 seconds, at 0:02 of 0:05; the source may be damaged."_s;
        QTest::newRow("cut short") << int(R::CutShort) << QString() << QString() << 0 << QString()
                                   << u"cut short: 0:02 of 0:05"_s
                                   << u"only 0:02 of 0:05 could be decoded; the source may be damaged"_s;
        QTest::newRow("another run") << int(R::InUseByOtherRun) << u"/m/a.avi"_s << QString() << 0 << QString()
                                     << u"in use by another Quillmere"_s
                                     << u"\"/m/a.avi\" is being converted by another Quillmere."_s;
        QTest::newRow("a full disk while writing the WAV")
            << int(R::DiskFull) << u"/m/a.wav"_s << u"Error while writing. (No space left on device)"_s << 0 << QString()
            << u"disk full"_s << u"Cannot write \"/m/a.wav\".\r\n\r\nError while writing. (No space left on device)"_s;
        QTest::newRow("a step of our own, with the system's reason")
            << int(R::Unknown) << QString() << u"Too many open files"_s << 0 << QString()
            << u"unknown error: Too many open files"_s << u"Unknow Error! (Too many open files)"_s;
        QTest::newRow("cut short, no length declared")
            << int(R::CutShort) << QString() << QString() << -1 << QString() << u"cut short after 0:02"_s
            << u"the file ends after 0:02; the source may be damaged"_s;
        QTest::newRow("joined files") << int(R::JoinedFiles) << u"/m/a.avi"_s << QString() << 0 << QString()
                                      << u"holds a second file: only the first converted"_s
                                      << u"\"/m/a.avi\" holds a second file joined after the end of the first; only the "
                                         u"first (0:02) was converted."_s;
        QTest::newRow("source changed") << int(R::SourceChanged) << u"/m/a.avi"_s << QString() << 0 << QString()
                                        << u"the source changed while it was read"_s
                                        << u"\"/m/a.avi\" changed while it was read (is it still being downloaded or "
                                           u"written?); the MP3 holds only what was read."_s;
        QTest::newRow("not found") << int(R::NotFound) << u"/m/a.avi"_s << QString() << 0 << QString() << u"not found"_s
                                   << u"\"/m/a.avi\" was not found; it was moved or deleted."_s;
        QTest::newRow("unreadable") << int(R::Unreadable) << u"/m/a.avi"_s << u"Permission denied"_s << 0 << QString()
                                    << u"unreadable"_s << u"\"/m/a.avi\" cannot be read. (Permission denied)"_s;
        QTest::newRow("a pipe") << int(R::NotRegularFile) << u"/m/a.avi"_s << QString() << 0 << QString()
                                << u"not a regular file"_s
                                << u"\"/m/a.avi\" is not a regular file (a folder, a pipe or a device)."_s;
        QTest::newRow("a source path too long") << int(R::PathTooLong) << u"/m/a.avi"_s << QString() << 0 << QString()
                                                << u"path too long"_s << u"The path \"/m/a.avi\" is too long."_s;
        QTest::newRow("damaged header") << int(R::DamagedHeader) << u"/m/a.avi"_s << QString() << 0 << QString()
                                        << u"damaged header"_s
                                        << u"The header of \"/m/a.avi\" is damaged: its sound track has no channels or "
                                           u"no sample rate."_s;
        QTest::newRow("out of memory while encoding")
            << int(R::OutOfMemory) << QString() << u"Error creating process : 12 (Cannot allocate memory)"_s << 0
            << u"/m/a.avi"_s << u"out of memory"_s
            << u"Could not encode \"/m/a.avi\".\r\n\r\nError creating process : 12 (Cannot allocate memory)"_s;
        QTest::newRow("a plugin missing") << int(R::ElementMissing) << u"gstreamer1.0-plugins-base"_s << QString() << 0
                                          << QString() << u"GStreamer element missing"_s
                                          << u"Please install gstreamer1.0-plugins-base!"_s;
        QTest::newRow("our WAV writer missing") << int(R::WavWriterMissing) << u"Quillmere"_s << QString() << 0
                                                << QString() << u"WAV writer missing"_s
                                                << u"System file corrupted, Please reinstall Quillmere!"_s;
        QTest::newRow("the encoder's last line")
            << int(R::EncoderFailed) << QString() << u"lame: bad option"_s << 1 << u"/m/a.wav"_s
            << u"encoder failed: lame: bad option"_s << u"Could not encode \"/m/a.wav\".\r\n\r\nlame: bad option"_s;
        QTest::newRow("the encoder said nothing") << int(R::EncoderFailed) << QString() << QString() << 3 << u"/m/a.wav"_s
                                                  << u"encoder failed with exit code 3"_s
                                                  << u"Could not encode \"/m/a.wav\".\r\n\r\nThe encoder ended with exit code 3."_s;
        QTest::newRow("the encoder killed") << int(R::EncoderKilled) << QString() << u"Killed"_s << 9 << u"/m/a.wav"_s
                                            << u"encoder ended by Killed"_s
                                            << u"Could not encode \"/m/a.wav\".\r\n\r\nThe encoder was ended by signal 9 (Killed)."_s;
    }
    void reasonTexts()
    {
        QFETCH(int, reason);
        QFETCH(QString, path);
        QFETCH(QString, detail);
        QFETCH(int, code);
        QFETCH(QString, input);
        QFETCH(QString, brief);
        QFETCH(QString, text);
        TFailure failure(TFailureReason(reason), path, detail);
        failure.Code = code;
        failure.Input = input;
        failure.Seconds = 60;
        failure.Decoded = 29000000;    // 2.9 s: the whole seconds shown
        failure.Expected = 45000000;   // 4.5 s: rounded, for a length
        if (failure.Reason == TFailureReason::Stalled) failure.Expected = 50000000;
        if (failure.Reason == TFailureReason::DiskFull) failure.Action = TFileAction::Write;
        // A cut-off file that declares no length.
        if (code < 0) failure.Expected = 0;
        // What is missing, in the path column of these rows.
        if (failure.Reason == TFailureReason::ElementMissing || failure.Reason == TFailureReason::WavWriterMissing)
            std::swap(failure.Package, failure.Path);
        QCOMPARE(FailureBrief(failure), brief);
        QCOMPARE(FailureText(failure), text);
    }

    // The MP3 goes to the output folder when one is chosen and exists; else beside its source.
    void outputFolder()
    {
        const QString music = dir_->File(QStringLiteral("music/"));
        const QString out = dir_->File(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        TOutputPlanner planner(settings_.Ref());
        QCOMPARE(planner.OutputFolderFor(music), music);
        settings_.Encoder.UseInputDir = false;
        QCOMPARE(planner.OutputFolderFor(music), music);
        settings_.Encoder.OutDir = QStringLiteral("  ") + out + QStringLiteral("  ");
        QCOMPARE(planner.OutputFolderFor(music), out + QLatin1Char('/'));
        settings_.Encoder.OutDir = out + QStringLiteral("/missing/");
        QCOMPARE(planner.OutputFolderFor(music), music);
    }

    // Keeping existing MP3s keeps what is done: an incomplete MP3 is converted
    // again, unless the user said "No to All" in this batch; asking and
    // replacing are as for any other file.
    void incompleteMp3Steps_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("incomplete");
        QTest::addColumn<int>("step");
        using S = TOutputPlanner::TStep;
        QTest::newRow("asked, whole") << u"none"_s << false << int(S::Ask);
        QTest::newRow("asked, incomplete") << u"none"_s << true << int(S::Ask);
        QTest::newRow("--overwrite no, whole") << u"preset keep"_s << false << int(S::Keep);
        QTest::newRow("--overwrite no, incomplete") << u"preset keep"_s << true << int(S::Replace);
        QTest::newRow("--overwrite yes, incomplete") << u"preset replace"_s << true << int(S::Replace);
        QTest::newRow("No to All, incomplete") << u"No to All"_s << true << int(S::Keep);
        QTest::newRow("Yes to All, whole") << u"Yes to All"_s << false << int(S::Replace);
    }

    void incompleteMp3Steps()
    {
        QFETCH(QString, answer);
        QFETCH(bool, incomplete);
        QFETCH(int, step);
        const QString mp3 = dir_->File(QStringLiteral("standing.mp3"));
        WriteFile(mp3, "an MP3 of an earlier run");
        TOutputPlanner planner(settings_.Ref());
        planner.StartBatch();
        if (answer.startsWith(u"preset"_s)) planner.SetPresetAnswer(answer == u"preset replace"_s);
        if (answer == u"No to All"_s) QVERIFY(!planner.TakeAnswer(TOverwriteAnswer::NoToAll));
        if (answer == u"Yes to All"_s) QVERIFY(planner.TakeAnswer(TOverwriteAnswer::YesToAll));
        QCOMPARE(int(planner.StepFor(mp3, incomplete)), step);
        QVERIFY(QFile::remove(mp3));
        QCOMPARE(int(planner.StepFor(mp3, incomplete)), int(TOutputPlanner::TStep::Write));
    }

    void progressTexts()
    {
        // The bar's caption rounds halves to even; the remaining time extrapolates the elapsed time.
        const TClock::time_point start{std::chrono::hours(100)};
        TBatchProgress progress;
        progress.Start(1000, start);
        QCOMPARE(progress.Remaining(), QString());
        // A source of the whole length, its extraction done: a quarter of the batch.
        progress.InFlight(TBatchProgress::ExtractionWeight(1000), 0, false, start + std::chrono::seconds(30));
        QCOMPARE(progress.PerMille(), 250);
        QCOMPARE(progress.Remaining(), QStringLiteral("0:01:30"));
        // Half encoded: the quarter, and half of the other three.
        progress.InFlight(0, TBatchProgress::EncodingWeight(1000, 50), true, start + std::chrono::seconds(50));
        QCOMPARE(progress.PerMille(), 625);
        for (const auto& [perMille, caption] : {std::pair{25, "2%"}, {35, "4%"}, {1000, "100%"}})
            QCOMPARE(ProgressCaption(perMille), QString::fromLatin1(caption));
        QCOMPARE(ProgressFillWidth(625, 1000), 623);
        QCOMPARE(ProgressFillWidth(625, 0), 0);
        // A batch of no length shows no progress.
        progress.Start(0, start);
        progress.InFlight(TBatchProgress::ExtractionWeight(1000), 0, false, start + std::chrono::seconds(40));
        QCOMPARE(progress.PerMille(), 0);
        QCOMPARE(progress.Remaining(), QString());
    }

    void incompleteDecoding_data()
    {
        QTest::addColumn<qint64>("decodedMs");
        QTest::addColumn<qint64>("trackMs");    // as the container declares the sound track; 0: it does not
        QTest::addColumn<qint64>("sourceMs");   // as probed
        QTest::addColumn<QString>("text");      // empty: complete enough
        QTest::addColumn<qint64>("cutFileMs");  // -1: the structure says the file is whole; else cut, declaring this
        const auto damaged = [](const char* decoded, const char* length) {
            return QStringLiteral("only %1 of %2 could be decoded; the source may be damaged")
                .arg(QLatin1String(decoded), QLatin1String(length));
        };
        QTest::newRow("all of it") << qint64(5016) << qint64(0) << qint64(5015) << QString() << qint64(-1);
        QTest::newRow("container estimate 2.5% long") << qint64(2508) << qint64(0) << qint64(2566) << QString() << qint64(-1);
        QTest::newRow("91%") << qint64(4550) << qint64(0) << qint64(5000) << QString() << qint64(-1);
        QTest::newRow("89%") << qint64(4450) << qint64(0) << qint64(5000) << damaged("0:04", "0:05") << qint64(-1);
        QTest::newRow("short clip, half a second short") << qint64(500) << qint64(0) << qint64(1000) << QString() << qint64(-1);
        QTest::newRow("short clip, more than half a second short")
            << qint64(390) << qint64(0) << qint64(1000) << damaged("0:00", "0:01") << qint64(-1);
        QTest::newRow("just over half a second short") << qint64(3510) << qint64(0) << qint64(4020)
                                                       << damaged("0:03", "0:04") << qint64(-1);
        QTest::newRow("a film") << qint64(1200000) << qint64(0) << qint64(5400000) << damaged("20:00", "1:30:00") << qint64(-1);
        QTest::newRow("length unknown") << qint64(1000) << qint64(0) << qint64(0) << QString() << qint64(-1);
        // The track's own length decides where the container declares one.
        QTest::newRow("track declared shorter than the film") << qint64(50050) << qint64(50051) << qint64(60040)
                                                              << QString() << qint64(-1);
        QTest::newRow("track cut short") << qint64(20000) << qint64(50051) << qint64(60040) << damaged("0:20", "0:50") << qint64(-1);
        QTest::newRow("indexed length short, declared length not")
            << qint64(1489) << qint64(5042) << qint64(1520) << damaged("0:01", "0:05") << qint64(-1);
        // A file that ends inside its own structure: a quarter of a second short is enough.
        QTest::newRow("cut file, 0.3 s short") << qint64(4700) << qint64(0) << qint64(4700) << damaged("0:04", "0:05")
                                               << qint64(5000);
        QTest::newRow("cut file, all its sound decoded")
            << qint64(4800) << qint64(0) << qint64(4800) << u"the file ends after 0:04; the source may be damaged"_s
            << qint64(5000);
        QTest::newRow("cut file without a declared length") << qint64(4900) << qint64(0) << qint64(5000)
                                                            << u"the file ends after 0:04; the source may be damaged"_s
                                                            << qint64(0);
    }

    void incompleteDecoding()
    {
        QFETCH(qint64, decodedMs);
        QFETCH(qint64, trackMs);
        QFETCH(qint64, sourceMs);
        QFETCH(QString, text);
        QFETCH(qint64, cutFileMs);
        TDecodedLengths lengths;
        lengths.Decoded = decodedMs * Ms;
        lengths.Track = trackMs * Ms;
        lengths.Source = sourceMs * Ms;
        lengths.Structure.CutShort = cutFileMs >= 0;
        lengths.Structure.DeclaredAudio = std::max<qint64>(cutFileMs, 0) * Ms;
        const std::optional<TFailure> failure = IncompleteDecoding(lengths);
        QCOMPARE(failure ? FailureText(*failure) : QString(), text);
        if (failure) QCOMPARE(failure->Reason, TFailureReason::CutShort);
    }
};

QTEST_GUILESS_MAIN(TestDriver)
#include "tst_driver.moc"
