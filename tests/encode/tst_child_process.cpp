// The child process runner against real child processes.
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <linux/capability.h>
#include <memory>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "EncodeTestSupport.h"
#include "encode/ChildProcess.h"

namespace {

// Everything a runner reports, in order: 'o' stdout, 'e' stderr, 't' terminated, 'x' error.
struct Events {
    QByteArray Out, Err;
    QByteArray Order;
    QStringList Errors;
    bool EmptyChunk = false;

    explicit Events(TChildProcess& runner)
    {
        runner.OnData = [this](TChildProcess&, const char* buffer, quint32 count) {
            EmptyChunk |= count == 0;
            Out.append(buffer, count);
            Order += 'o';
        };
        runner.OnErrorData = [this](TChildProcess&, const char* buffer, quint32 count) {
            EmptyChunk |= count == 0;
            Err.append(buffer, count);
            Order += 'e';
        };
        runner.OnTerminated = [this](TChildProcess&) { Order += 't'; };
        runner.OnError = [this](TChildProcess&, const Exception& e) {
            Errors << e.Message();
            Order += 'x';
        };
    }
    int Terminations() const { return int(Order.count('t')); }
};

QString Command(const QString& act) { return QuoteArgument(FakeChild()) + QLatin1Char(' ') + act; }

QStringList Threads()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// One of the threads blocks in a futex: a watcher waiting for its hand-off to run.
bool WatcherWaitsForHandOff(const QStringList& threads)
{
    for (const QString& tid : threads) {
        QFile file(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
        if (file.open(QIODevice::ReadOnly) && file.readAll().startsWith(QByteArray(QByteArray::number(SYS_futex) + ' ')))
            return true;
    }
    return false;
}

QString ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

} // namespace

class TestChildProcess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void splitCommandLine_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QStringList>("expected");
        const auto row = [](const char* name, const char* line, std::initializer_list<const char*> args) {
            QStringList list;
            for (const char* a : args) list << QString::fromUtf8(a);
            QTest::newRow(name) << QString::fromUtf8(line) << list;
        };
        row("quotes group", "prog \"abc\" d e", {"prog", "abc", "d", "e"});
        row("backslashes alone are literal", "prog a\\\\\\b d\"e f\"g h", {"prog", "a\\\\\\b", "de fg", "h"});
        row("odd backslashes escape a quote", "prog a\\\\\\\"b c d", {"prog", "a\\\"b", "c", "d"});
        row("even backslashes before a quote", "prog a\\\\\\\\\"b c\" d e", {"prog", "a\\\\b c", "d", "e"});
        row("blanks and tabs", "  prog \t a   b  ", {"prog", "a", "b"});
        row("empty argument", "prog \"\" x", {"prog", "", "x"});
        row("doubled quote in a group", "prog \"a\"\"b\"", {"prog", "a\"b"});
        row("quoted program with blanks", "\"/opt/my tools/lame\" -b 128", {"/opt/my tools/lame", "-b", "128"});
    }
    void splitCommandLine()
    {
        QFETCH(QString, commandLine);
        QFETCH(QStringList, expected);
        QCOMPARE(SplitCommandLine(commandLine), expected);
    }

    // File names that a shell, a naive splitter or an option parser would take apart.
    void argumentsReachChildExactly()
    {
        const QStringList names = {QStringLiteral("/music/my song.wav"),
                                   QStringLiteral("/music/say \"hi\".wav"),
                                   QStringLiteral("/music/$(touch /tmp/pwned); rm -rf ~.wav"),
                                   QStringLiteral("-leading-dash.wav"),
                                   QStringLiteral("/music/Ünïcödé ñame ✓.wav"),
                                   QStringLiteral("C:\\back\\slash\\"),
                                   QStringLiteral("\\\"mixed\\\\\"\\"),
                                   QStringLiteral("tab\there"),
                                   QString()};
        QString line = Command(QStringLiteral("args"));
        for (const QString& name : names) line += QLatin1Char(' ') + QuoteArgument(name);
        QCOMPARE(SplitCommandLine(line).mid(2), names);

        TChildProcess runner;
        Events events(runner);
        runner.SetCommandLine(line);
        runner.Execute();
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 1, 10000);
        QStringList received;
        for (const QByteArray& arg : events.Out.split('\0').mid(0, names.size())) received << QString::fromUtf8(arg);
        QCOMPARE(received, names);
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/pwned")));
    }

    void applicationNameDirectoryAndEnvironment()
    {
        QTemporaryDir dir;
        TChildProcess runner;
        Events events(runner);
        runner.ApplicationName = FakeChild();
        runner.SetCommandLine(QStringLiteral("pwd"));
        QCOMPARE(runner.CommandLine(), FakeChild() + QStringLiteral(" pwd"));
        runner.CurrentDirectory = dir.path();
        runner.Execute();
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 1, 10000);
        QCOMPARE(QString::fromUtf8(events.Out), dir.path());

        events.Out.clear();
        runner.SetCommandLine(QStringLiteral("env QM_PROBE"));
        runner.Environment = QStringList{QStringLiteral("QM_PROBE=from runner")};
        runner.Execute();
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 2, 10000);
        QCOMPARE(events.Out, QByteArray("from runner"));
    }

    void endOfChild_data()
    {
        QTest::addColumn<QString>("act");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("silent") << QStringLiteral("exit 0") << QByteArray() << 0;
        QTest::newRow("silent, failing") << QStringLiteral("exit 7") << QByteArray() << 7;
        QTest::newRow("writes and exits at once") << QStringLiteral("echo hello") << QByteArray("hello") << 0;
    }
    void endOfChild()
    {
        QFETCH(QString, act);
        QFETCH(QByteArray, output);
        QFETCH(int, exitCode);
        TChildProcess runner;
        Events events(runner);
        runner.SetCommandLine(Command(act));
        runner.Execute();
        QVERIFY(runner.Active());
        const pid_t pid = runner.ProcessId();
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 1, 10000);
        QCOMPARE(events.Order, QByteArray(output.isEmpty() ? "t" : "ot"));
        QCOMPARE(events.Out, output);
        QVERIFY(!runner.Active());
        QVERIFY(runner.ProcessEnded());
        QVERIFY(WIFEXITED(runner.ExitStatus()));
        QCOMPARE(WEXITSTATUS(runner.ExitStatus()), exitCode);
        QVERIFY(!runner.TerminateCalled());
        QVERIFY(Reaped(pid));
    }

    void endHandlerStartsNextChild()
    {
        TChildProcess runner;
        Events events(runner);
        runner.OnTerminated = [&](TChildProcess& r) {
            events.Order += 't';
            if (events.Terminations() == 1) {
                r.SetCommandLine(Command(QStringLiteral("echo second")));
                r.Execute();
            }
        };
        runner.SetCommandLine(Command(QStringLiteral("echo first")));
        runner.Execute();
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 2, 10000);
        QCOMPARE(events.Out, QByteArray("firstsecond"));
        QCOMPARE(events.Order, QByteArray("otot"));
    }

    // Both pipes full at once: every byte arrives on its own stream, in order,
    // in chunks that never mix the two; the end comes last.
    void floodKeepsStreamsApart()
    {
        const int lines = 30000;
        QByteArray out, err;
        for (int i = 0; i < lines; ++i) {
            out += "out " + QByteArray::number(i) + '\n';
            err += "err " + QByteArray::number(i) + '\n';
        }
        TChildProcess runner;
        Events events(runner);
        runner.SetCommandLine(Command(QStringLiteral("flood %1").arg(lines)));
        runner.Execute();
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 1, 20000);
        QVERIFY(events.Out == out);
        QVERIFY(events.Err == err);
        QVERIFY(!events.EmptyChunk);
        QVERIFY(events.Order.endsWith('t'));
        QVERIFY(events.Order.count('o') > 1 && events.Order.count('e') > 1);
    }

    void executeWhileActiveRaises()
    {
        TChildProcess runner;
        Events events(runner);
        runner.SetCommandLine(Command(QStringLiteral("sleep")));
        runner.Execute();
        const pid_t pid = runner.ProcessId();
        QTRY_COMPARE_WITH_TIMEOUT(events.Out, QByteArray("ready\n"), 10000);
        QCOMPARE(ErrorOf([&] { runner.Execute(); }), QStringLiteral("Process is already active"));
        QCOMPARE(runner.ProcessId(), pid);
        QCOMPARE(ProcessState(pid), 'S');

        runner.Terminate(0);
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 1, 10000);
        QVERIFY(runner.TerminateCalled());
        QVERIFY(WIFSIGNALED(runner.ExitStatus()));
        QVERIFY(Reaped(pid));
    }

    void commandLineChecks()
    {
        TChildProcess runner;
        const int descriptors = OpenDescriptorCount();
        for (const QString& blank : {QString(), QStringLiteral(" \t\r\n ")}) {
            runner.SetCommandLine(blank);
            QCOMPARE(ErrorOf([&] { runner.Execute(); }), QStringLiteral("No commandline to run"));
        }
        QCOMPARE(OpenDescriptorCount(), descriptors);

        runner.SetCommandLine(QStringLiteral("/nonexistent/program -x"));
        QCOMPARE(ErrorOf([&] { runner.Execute(); }), QStringLiteral("Error creating process : 2 (%1)").arg(qt_error_string(ENOENT)));
        QVERIFY(!runner.Active());
        QCOMPARE(OpenDescriptorCount(), descriptors);

        QCOMPARE(ErrorOf([&] { runner.Terminate(0); }), QStringLiteral("Cannot Terminate an inactive process"));
    }

    void pipeCreationFailure_data()
    {
        QTest::addColumn<int>("freeBelowLimit");  // descriptors left to the runner
        QTest::addColumn<QString>("error");
        QTest::newRow("stdin") << 0 << QStringLiteral("Error on STDIN pipe creation : %1 (%2)").arg(EMFILE).arg(qt_error_string(EMFILE));
        QTest::newRow("stdout") << 2 << QStringLiteral("Error on STDOUT pipe creation : %1 (%2)").arg(EMFILE).arg(qt_error_string(EMFILE));
        QTest::newRow("stderr") << 4 << QStringLiteral("Error on STDERR pipe creation : %1 (%2)").arg(EMFILE).arg(qt_error_string(EMFILE));
    }
    // Out of descriptors halfway: the error names the pipe, and what was
    // created before is closed again.
    void pipeCreationFailure()
    {
        QFETCH(int, freeBelowLimit);
        QFETCH(QString, error);
        TChildProcess runner;
        runner.SetCommandLine(Command(QStringLiteral("exit 0")));
        const int descriptors = OpenDescriptorCount();
        QList<int> free;
        for (int fd = 0; free.size() <= freeBelowLimit; ++fd)
            if (::fcntl(fd, F_GETFD) < 0) free << fd;
        rlimit old{};
        ::getrlimit(RLIMIT_NOFILE, &old);
        rlimit limit = old;
        limit.rlim_cur = rlim_t(free[freeBelowLimit]);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
        const QString message = ErrorOf([&] { runner.Execute(); });
        ::setrlimit(RLIMIT_NOFILE, &old);
        QCOMPARE(message, error);
        QVERIFY(!runner.Active());
        QCOMPARE(OpenDescriptorCount(), descriptors);
    }

    void settersWhileActive()
    {
        TChildProcess runner;
        Events events(runner);
        const QString line = Command(QStringLiteral("sleep"));
        runner.SetCommandLine(line);
        runner.SetInitialPriority(ppNormal);
        runner.Execute();

        QCOMPARE(ErrorOf([&] { runner.SetInitialPriority(ppNormal); }),
                 QStringLiteral("Cannot change InititalPriority while process is active"));
        QCOMPARE(ErrorOf([&] { runner.SetCommandLine(line.toUpper()); }), QString());
        QCOMPARE(ErrorOf([&] { runner.SetCommandLine(QStringLiteral("other")); }),
                 QStringLiteral("Cannot change Commandline while process is active"));
        QCOMPARE(runner.CommandLine(), line.toUpper());
        QCOMPARE(ErrorOf([&] { runner.SetDefaultErrorMode(false); }), QString());
        QCOMPARE(ErrorOf([&] { runner.SetDefaultErrorMode(true); }),
                 QStringLiteral("Cannot change DefaultErrorMode while process is active"));
        QVERIFY(!runner.DefaultErrorMode());

        runner.Terminate(0);
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 1, 10000);
        runner.SetInitialPriority(ppIdle);
        runner.SetCommandLine(QStringLiteral("other"));
        runner.SetDefaultErrorMode(true);
        QCOMPARE(runner.InitialPriority(), quint8(ppIdle));
    }

    void onlyStandardStreamsReachChild()
    {
        // A descriptor opened without close-on-exec, as a library might.
        const int stray = ::open("/dev/null", O_RDONLY);
        QVERIFY(stray > 2);
        TChildProcess runner;
        Events events(runner);
        runner.SetCommandLine(Command(QStringLiteral("fds")));
        runner.Execute();
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 1, 10000);
        ::close(stray);
        QCOMPARE(events.Out, QByteArray("0 1 2 "));
    }

    void terminateEndsGrandchild()
    {
        TChildProcess runner;
        Events events(runner);
        runner.SetCommandLine(Command(QStringLiteral("grandchild")));
        runner.Execute();
        const pid_t pid = runner.ProcessId();
        QTRY_VERIFY_WITH_TIMEOUT(events.Out.endsWith('\n'), 10000);
        const pid_t grandchild = pid_t(events.Out.trimmed().toInt());
        QVERIFY(grandchild > 0);
        QCOMPARE(ProcessState(grandchild), 'S');

        runner.Terminate(0);
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 1, 10000);
        QVERIFY(Reaped(pid));
        // The orphan is reaped by init, or lies as a zombie where init does not reap.
        QTRY_VERIFY_WITH_TIMEOUT(ProcessState(grandchild) == 0 || ProcessState(grandchild) == 'Z', 10000);
    }

    void priority_data()
    {
        QTest::addColumn<int>("priority");
        QTest::addColumn<int>("target");
        QTest::newRow("idle") << int(ppIdle) << 0;
        QTest::newRow("normal") << int(ppNormal) << 0;
        QTest::newRow("high") << int(ppHigh) << -10;
        QTest::newRow("realtime") << int(ppRealtime) << -20;
    }
    void priority()
    {
        QFETCH(int, priority);
        QFETCH(int, target);
        TChildProcess runner;
        Events events(runner);
        runner.SetCommandLine(Command(QStringLiteral("sleep")));
        runner.SetInitialPriority(quint8(priority));
        runner.Execute();
        const pid_t pid = runner.ProcessId();
        const int own = ::getpriority(PRIO_PROCESS, 0);
        if (priority == ppIdle) {
            QCOMPARE(::sched_getscheduler(pid), SCHED_IDLE);
        } else {
            // The requested level, or the closest one this process may give.
            const int nice = ::getpriority(PRIO_PROCESS, id_t(pid));
            QVERIFY2(nice >= target && nice <= std::max(own, target), qPrintable(QString::number(nice)));
        }
        runner.Terminate(0);
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 1, 10000);
    }

    // Where raising the priority is refused, the child starts at the closest level
    // it may have. Runs where the test may take that right away from itself.
    void priorityFallsBackToPermittedLevel()
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[2]{};
        if (::syscall(SYS_capget, &header, caps) != 0 || !(caps[0].effective & (1u << CAP_SYS_NICE)))
            QSKIP("without CAP_SYS_NICE the priority rows already cover the fallback");
        // Without the right, RLIMIT_NICE decides how far the nice value may go down.
        rlimit limit{};
        ::getrlimit(RLIMIT_NICE, &limit);
        const int own = ::getpriority(PRIO_PROCESS, 0);
        const int floor = limit.rlim_cur == RLIM_INFINITY ? -20 : 20 - int(std::min<rlim_t>(limit.rlim_cur, 40));
        const int expected = std::max(-20, std::min(own, floor));
        caps[0].effective &= ~(1u << CAP_SYS_NICE);
        QVERIFY(::syscall(SYS_capset, &header, caps) == 0);
        const auto restore = qScopeGuard([&] {
            caps[0].effective |= 1u << CAP_SYS_NICE;
            ::syscall(SYS_capset, &header, caps);
        });

        TChildProcess runner;
        Events events(runner);
        runner.SetCommandLine(Command(QStringLiteral("sleep")));
        runner.SetInitialPriority(ppRealtime);
        runner.Execute();
        const int nice = ::getpriority(PRIO_PROCESS, id_t(runner.ProcessId()));
        runner.Terminate(0);
        QCOMPARE(nice, expected);
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 1, 10000);
    }

    // A handler that throws: the child is ended and reaped, the runner is idle
    // again and reports the error; no end notice follows.
    void throwingHandlerLeavesRunnerUsable()
    {
        TChildProcess runner;
        Events events(runner);
        runner.OnData = [](TChildProcess&, const char*, quint32) { throw Exception(QStringLiteral("boom")); };
        runner.SetCommandLine(Command(QStringLiteral("sleep")));
        runner.Execute();
        const pid_t pid = runner.ProcessId();
        // The error handler may start the next child at once.
        runner.OnError = [&](TChildProcess& r, const Exception& e) {
            events.Errors << e.Message();
            QVERIFY(!r.Active());
            QVERIFY(Reaped(pid));
            QCOMPARE(events.Terminations(), 0);
            r.OnData = nullptr;
            r.SetCommandLine(Command(QStringLiteral("exit 0")));
            r.Execute();
        };
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 1, 10000);
        QCOMPARE(events.Errors, QStringList{QStringLiteral("boom")});
    }

    void destruction_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("running, output waiting") << QStringLiteral("outside");
        QTest::newRow("inside a data handler") << QStringLiteral("data");
        QTest::newRow("inside the end handler") << QStringLiteral("end");
    }
    // Destroying a runner with KillOnDestroy leaves no child, no zombie and no
    // watcher behind, whether or not one of its hand-offs is running.
    void destruction()
    {
        QFETCH(QString, when);
        const int threads = ThreadCount();
        auto* runner = new TChildProcess;
        runner->KillOnDestroy = true;
        bool destroyed = false;
        if (when == QLatin1String("data")) {
            runner->OnData = [&](TChildProcess& r, const char*, quint32) {
                delete &r;
                destroyed = true;
            };
        } else if (when == QLatin1String("end")) {
            runner->OnTerminated = [&](TChildProcess& r) {
                delete &r;
                destroyed = true;
            };
        }
        runner->SetCommandLine(Command(when == QLatin1String("end") ? QStringLiteral("exit 0") : QStringLiteral("sleep")));
        const QStringList before = Threads();
        runner->Execute();
        const pid_t pid = runner->ProcessId();
        QStringList watchers = Threads();
        for (const QString& t : before) watchers.removeAll(t);
        if (when == QLatin1String("outside")) {
            // Without returning to the event loop until the watcher has handed the
            // child's output over and waits for the hand-off to run.
            QDeadlineTimer limit(10000);
            while (!WatcherWaitsForHandOff(watchers) && !limit.hasExpired()) QThread::yieldCurrentThread();
            QVERIFY(!limit.hasExpired());
            delete runner;
            destroyed = true;
        }
        QTRY_VERIFY_WITH_TIMEOUT(destroyed, 10000);
        QVERIFY(Reaped(pid));
        QTRY_COMPARE_WITH_TIMEOUT(ThreadCount(), threads, 10000);
    }

    // Without KillOnDestroy the child outlives the runner and is still reaped when it ends.
    void destructionWithoutKill()
    {
        auto runner = std::make_unique<TChildProcess>();
        Events events(*runner);
        runner->SetCommandLine(Command(QStringLiteral("sleep")));
        runner->Execute();
        const pid_t pid = runner->ProcessId();
        QTRY_COMPARE_WITH_TIMEOUT(events.Out, QByteArray("ready\n"), 10000);
        runner.reset();
        QCOMPARE(ProcessState(pid), 'S');
        ::kill(pid, SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(ProcessState(pid), '\0', 10000);
    }
};

int RunChildProcessTests(int argc, char** argv)
{
    TestChildProcess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_child_process.moc"
