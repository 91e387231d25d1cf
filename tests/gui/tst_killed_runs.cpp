// Runs that end abnormally. The window stopped by SIGTERM, SIGINT or SIGHUP
// removes what its batch wrote at once; one that loses its display ends its
// encoder. What that and a SIGKILL left (of the window or of quillmere-batch),
// and a settings save cut short, go at the next start of either front end. The window runs on an Xvfb of its
// own, where xdotool presses "&Go"; those cases skip without the X tools.
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

#include "support/TestSupport.h"

namespace {

// Every wait is for an event (a file, a window, a process's end); this only bounds it.
constexpr int EventTimeoutMs = 60000;

QString S(const char* text) { return QString::fromUtf8(text); }

// The folder's files, hidden ones included.
QStringList Files(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// An orphan the init process has not yet reaped.
bool ProcessIsZombie(pid_t pid)
{
    QFile stat(S("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
}

} // namespace

class TestKilledRuns : public QObject {
    Q_OBJECT

    QTemporaryDir work_;
    QString longSource_;   // an hour of sound: its extraction outlasts any wait here
    std::unique_ptr<QTemporaryDir> run_;
    std::unique_ptr<QProcess> server_;
    QString display_;

    QString Bin() const { return run_->filePath(S("bin")); }
    QString Media() const { return run_->filePath(S("media")); }
    QString Log() const { return run_->filePath(S("log")); }

    // A portable copy of both front ends, whose encoder starts its output and hangs.
    void MakeRun()
    {
        run_ = std::make_unique<QTemporaryDir>(work_.filePath(S("run-XXXXXX")));
        for (const QString& folder : {Bin(), Media(), Log()}) QVERIFY(QDir().mkpath(folder));
        for (const QString& name : {S("quillmere"), S("quillmere-batch")})
            QVERIFY(QFile::copy(BinDir() + u'/' + name, Bin() + u'/' + name));
        QVERIFY(QFile::copy(SourceDir() + S("/data/quillmere.dat"), Bin() + S("/quillmere.dat")));
        QVERIFY(QFile::link(BinDir() + S("/quillmere_fakechild"), Bin() + S("/lame-hang")));
        WriteFile(Bin() + S("/quillmere.ini"), "[System]\nEncoder=" + QFile::encodeName(Bin() + S("/lame-hang")) + "\n");
    }

    QProcessEnvironment Environment(const QString& platform) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(S("QT_QPA_PLATFORM"), platform);
        env.insert(S("DISPLAY"), display_);
        env.insert(S("HOME"), run_->path());
        env.insert(S("ENGINE_FAKE_LOG"), Log());
        return env;
    }

    // An X server of this test's own, which a test may take down.
    bool StartServer()
    {
        server_ = std::make_unique<QProcess>();
        server_->start(S("Xvfb"), {S("-displayfd"), S("1"), S("-screen"), S("0"), S("800x600x24"), S("-nolisten"), S("tcp")});
        if (!server_->waitForStarted()) return false;
        while (!server_->canReadLine() && server_->state() == QProcess::Running) server_->waitForReadyRead(EventTimeoutMs);
        const QByteArray number = server_->readLine().trimmed();
        display_ = QLatin1Char(':') + QString::fromLatin1(number);
        return !number.isEmpty();
    }

    QString Xdo(const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(Environment(S("xcb")));
        p.start(S("xdotool"), args);
        if (!p.waitForFinished(EventTimeoutMs)) p.kill();
        p.waitForFinished();
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }

    // The window with the source named at start and "&Go" pressed.
    void StartWindowBatch(QProcess& app, const QString& source)
    {
        app.setProcessEnvironment(Environment(S("xcb")));
        app.setProcessChannelMode(QProcess::MergedChannels);
        // Whatever the test runner ignores, the window starts as from a desktop.
        app.setChildProcessModifier([] {
            for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
        });
        app.start(Bin() + S("/quillmere"), {source});
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
        const QString window = Xdo({S("search"), S("--sync"), S("--onlyvisible"), S("--name"), S("^Quillmere$")}).section(u'\n', 0, 0);
        QVERIFY2(!window.isEmpty(), app.readAll().constData());
        // "&Go"; pressed while the file is still being added, the batch starts once it is in.
        Xdo({S("mousemove"), S("--window"), window, S("207"), S("388"), S("click"), S("1")});
    }

    // The batch is encoding: the encoder has started and written the start of its output.
    bool Encoding(const QString& source)
    {
        return !QDir(Log()).entryList({S("*.fds")}, QDir::Files).isEmpty() && Files(Media()).size() == 3 &&
               QFileInfo::exists(Media() + u'/' + QFileInfo(source).completeBaseName() + S(".wav"));
    }

    // The fake encoders the killed runs left running.
    void EndEncoders()
    {
        for (const QString& record : QDir(Log()).entryList({S("*.fds")}, QDir::Files))
            ::kill(pid_t(record.section(u'.', 0, 0).toInt()), SIGKILL);
    }

    QStringList Journals() const { return QDir(Bin()).entryList({S(".quillmere-run-*")}, QDir::Files | QDir::Hidden); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(work_.isValid());
        if (QStandardPaths::findExecutable(S("ffmpeg")).isEmpty()) return;
        longSource_ = work_.filePath(S("long.wma"));
        QProcess ffmpeg;
        ffmpeg.start(S("ffmpeg"), {S("-v"), S("error"), S("-f"), S("lavfi"), S("-i"), S("anullsrc=r=8000:cl=mono"), S("-t"),
                                  S("3600"), S("-c:a"), S("wmav2"), S("-b:a"), S("24k"), longSource_});
        QVERIFY(ffmpeg.waitForFinished(300000) && ffmpeg.exitCode() == 0);
    }

    void cleanup()
    {
        if (run_) EndEncoders();
        if (server_) {
            server_->kill();
            server_->waitForFinished();
            server_.reset();
        }
    }

    void windowStops_data()
    {
        QTest::addColumn<int>("signo");   // 0: the display goes away
        QTest::addColumn<bool>("duringExtraction");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("SIGTERM during extraction") << int(SIGTERM) << true << 128 + SIGTERM;
        QTest::newRow("SIGTERM during encoding") << int(SIGTERM) << false << 128 + SIGTERM;
        QTest::newRow("SIGINT during encoding") << int(SIGINT) << false << 128 + SIGINT;
        QTest::newRow("SIGHUP during encoding") << int(SIGHUP) << false << 128 + SIGHUP;
        QTest::newRow("display lost during encoding") << 0 << false << 1;
    }

    // Nothing is left beside the source, and the run's journal is gone.
    void windowStops()
    {
        QFETCH(int, signo);
        QFETCH(bool, duringExtraction);
        QFETCH(int, exitCode);
        for (const char* tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(S("%1 is not installed").arg(QLatin1String(tool))));
        if (duringExtraction && longSource_.isEmpty()) QSKIP("ffmpeg is not installed");
        MakeRun();
        if (!StartServer()) QSKIP("Xvfb does not start");
        const QString source = Media() + (duringExtraction ? S("/long.wma") : S("/a.wma"));
        QVERIFY(QFile::copy(duringExtraction ? longSource_ : FixturePath(S("tone5.wma")), source));
        const QString wav = Media() + u'/' + QFileInfo(source).completeBaseName() + S(".wav");

        QProcess app;
        StartWindowBatch(app, source);
        const auto said = [&] { return QString::fromLocal8Bit(app.readAll()); };
        if (duringExtraction)
            QVERIFY2(QTest::qWaitFor([&] { return QFileInfo::exists(wav); }, EventTimeoutMs), qPrintable(said()));
        else
            QVERIFY2(QTest::qWaitFor([&] { return Encoding(source); }, EventTimeoutMs), qPrintable(Files(Media()).join(u' ') + said()));
        QCOMPARE(Journals().size(), 1);
        if (signo) ::kill(pid_t(app.processId()), signo);
        else server_->kill();
        QVERIFY2(app.waitForFinished(EventTimeoutMs), qPrintable(said()));
        const QString output = said();
        QVERIFY2(app.exitStatus() == QProcess::NormalExit && app.exitCode() == exitCode,
                 qPrintable(S("exit %1: ").arg(app.exitCode()) + output));
        if (!signo) {
            // Qt leaves with exit(): the encoder ends with it, its files wait for the next start.
            const QStringList encoders = QDir(Log()).entryList({S("*.fds")}, QDir::Files);
            QCOMPARE(encoders.size(), 1);
            const pid_t encoder = pid_t(encoders.first().section(u'.', 0, 0).toInt());
            QVERIFY(QTest::qWaitFor([&] { return ::kill(encoder, 0) != 0 || ProcessIsZombie(encoder); }, EventTimeoutMs));
            QProcess next;
            next.setProcessEnvironment(Environment(S("offscreen")));
            next.start(Bin() + S("/quillmere-batch"), {Media() + S("/gone.wma")});
            QVERIFY(next.waitForFinished(EventTimeoutMs));
        }
        QCOMPARE(Files(Media()), QStringList{QFileInfo(source).fileName()});
        QCOMPARE(Journals(), QStringList{});
        if (duringExtraction) QVERIFY2(QDir(Log()).isEmpty(), "the extraction ended before the signal");
    }

    void killedRunsAreSweptAtTheNextStart_data()
    {
        QTest::addColumn<bool>("windowKilled");   // else quillmere-batch; the other front end starts next
        QTest::newRow("the window killed, quillmere-batch starts") << true;
        QTest::newRow("quillmere-batch killed, the window starts") << false;
    }

    void killedRunsAreSweptAtTheNextStart()
    {
        QFETCH(bool, windowKilled);
        if (windowKilled && (QStandardPaths::findExecutable(S("Xvfb")).isEmpty() || QStandardPaths::findExecutable(S("xdotool")).isEmpty()))
            QSKIP("Xvfb and xdotool are needed to start the window's batch");
        MakeRun();
        if (windowKilled && !StartServer()) QSKIP("Xvfb does not start");
        const QString source = Media() + S("/a.wma");
        QVERIFY(QFile::copy(FixturePath(S("tone5.wma")), source));

        QProcess killed;
        if (windowKilled) {
            StartWindowBatch(killed, source);
        } else {
            killed.setProcessEnvironment(Environment(S("offscreen")));
            killed.setProcessChannelMode(QProcess::MergedChannels);
            killed.start(Bin() + S("/quillmere-batch"), {source});
        }
        QVERIFY2(QTest::qWaitFor([&] { return Encoding(source); }, EventTimeoutMs),
                 qPrintable(Files(Media()).join(u' ') + QString::fromLocal8Bit(killed.readAll())));
        ::kill(pid_t(killed.processId()), SIGKILL);
        QVERIFY(killed.waitForFinished(EventTimeoutMs));
        EndEncoders();
        // The WAV and the partial MP3 stay behind, and the journal that names them.
        QCOMPARE(Files(Media()).size(), 3);
        QCOMPARE(Journals().size(), 1);

        QProcess next;
        next.setProcessEnvironment(Environment(S("offscreen")));
        next.setProcessChannelMode(QProcess::MergedChannels);
        if (windowKilled) {
            // A source that is not there: the run sweeps, then reports it.
            next.start(Bin() + S("/quillmere-batch"), {Media() + S("/gone.wma")});
            QVERIFY(next.waitForFinished(EventTimeoutMs));
            QCOMPARE(next.exitCode(), 1);
        } else {
            next.start(Bin() + S("/quillmere"), {});
            QVERIFY(next.waitForStarted());
            QVERIFY(QTest::qWaitFor([&] { return Files(Media()).size() == 1; }, EventTimeoutMs));
            ::kill(pid_t(next.processId()), SIGTERM);
            QVERIFY(next.waitForFinished(EventTimeoutMs));
            QCOMPARE(next.exitCode(), 128 + SIGTERM);
        }
        const QString said = QString::fromLocal8Bit(next.readAll());
        QVERIFY2(Files(Media()) == QStringList{S("a.wma")}, qPrintable(Files(Media()).join(u' ') + u'\n' + said));
        QCOMPARE(Journals(), QStringList{});
    }

    // A save killed half-way leaves its hidden copy; the next start removes it.
    void settingsCopyOfAKilledSaveIsSwept()
    {
        MakeRun();
        const QString copyPrefix = S(".quillmere.ini.");
        const auto copies = [&] {
            QStringList found;
            for (const QString& name : Files(Bin()))
                if (name.startsWith(copyPrefix)) found << name;
            return found;
        };
        // A kill between two saves leaves no copy: again, until one does.
        for (int round = 0; round < 50 && copies().isEmpty(); ++round) {
            QProcess saver;
            saver.start(S(ENGINE_SAVE_LOOP), {Bin()});
            QVERIFY(saver.waitForReadyRead(EventTimeoutMs));
            QVERIFY(QTest::qWaitFor([&] { return !copies().isEmpty(); }, EventTimeoutMs));
            ::kill(pid_t(saver.processId()), SIGKILL);
            QVERIFY(saver.waitForFinished(EventTimeoutMs));
        }
        QVERIFY(!copies().isEmpty());
        QVERIFY(!Journals().isEmpty());
        QProcess next;
        next.setProcessEnvironment(Environment(S("offscreen")));
        next.start(Bin() + S("/quillmere-batch"), {Media() + S("/gone.wma")});
        QVERIFY(next.waitForFinished(EventTimeoutMs));
        QCOMPARE(copies(), QStringList{});
        QCOMPARE(Journals(), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestKilledRuns)
#include "tst_killed_runs.moc"
