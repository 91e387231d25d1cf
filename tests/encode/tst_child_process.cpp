// The child process runner against real child processes.
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <memory>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "EncodeTestSupport.h"
#include "core/Failure.h"
#include "encode/ChildProcess.h"

using namespace std::chrono_literals;

namespace {

// Everything a runner reports, in order: 'o' stdout, 'e' stderr, 't' terminated, 'x' error.
struct Events {
    // Out and Err collect each stream's bytes in arrival order, joined across chunks, so a test
    // can compare the whole stream with the text the child should have written.
    QByteArray Out, Err;
    // Order gets one letter per callback, so a value such as "oet" records the sequence of chunks
    // and the end; Terminations counts its 't' letters.
    QByteArray Order;
    QStringList Errors;
    // EmptyChunk turns true once any data callback reports a zero count and stays true; the tests
    // expect it to stay false, so no chunk may be empty.
    bool EmptyChunk = false;

    // The constructor replaces all four handlers of the runner, so a test that sets a handler
    // afterwards overrides the matching one here. The lambdas capture this, so the Events must
    // outlive every callback of the runner.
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
        // Errors keeps the message of each exception passed to OnError, in order, so a test can
        // compare the full list.
        runner.OnError = [this](TChildProcess&, const Exception& e) {
            Errors << e.Message();
            Order += 'x';
        };
    }
    int Terminations() const { return int(Order.count('t')); }
};

// The fake child's path goes through QuoteArgument, so a path with blanks stays one argument; the
// act and its own arguments follow unquoted, for example "flood 300".
QString Command(const QString& act) { return QuoteArgument(FakeChild()) + QLatin1Char(' ') + act; }

// The fake child's piece number `index` of `size` bytes.
QByteArray Piece(int index, int size)
{
    // The table has 62 characters, so (index * 7 + i) % 62 walks through it: Piece(0, 3) is "012"
    // and Piece(1, 3) is "789", so neighbouring pieces differ and a lost or swapped piece shows in
    // the comparison.
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QByteArray piece(size, ' ');
    for (int i = 0; i < size; ++i) piece[i] = digits[(index * 7 + i) % 62];
    return piece;
}

// Processor time this thread has used.
std::chrono::microseconds ThreadCpu()
{
    // RUSAGE_THREAD counts only the calling thread, the one that runs the test's event loop, and
    // not the child.
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    // time turns a timeval's seconds and microseconds into one microseconds value; user and system
    // time are then added.
    const auto time = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
    return time(usage.ru_utime) + time(usage.ru_stime);
}

// Runs the action and returns the message of an Exception it throws, or an empty QString when
// nothing is thrown; other exception types pass through.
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

// Drives TChildProcess with the fake child program and checks output, callback order, exit status,
// reaping, and that descriptor and thread counts return to where they were.
class TestChildProcess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void splitCommandLine_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QStringList>("expected");
        // row turns the C strings into a QString command line and the list of words
        // SplitCommandLine must produce from it.
        const auto row = [](const char* name, const char* line, std::initializer_list<const char*> args) {
            QStringList list;
            for (const char* a : args) list << QString::fromUtf8(a);
            QTest::newRow(name) << QString::fromUtf8(line) << list;
        };
        row("quotes group", "prog \"abc\" d e", {"prog", "abc", "d", "e"});
        // Backslashes not followed by a quote stay as they are, and a quote inside a word opens a
        // group that may span a blank: d"e f"g becomes the one word de fg.
        row("backslashes alone are literal", "prog a\\\\\\b d\"e f\"g h", {"prog", "a\\\\\\b", "de fg", "h"});
        // Three backslashes and a quote: the first two give one backslash and the third makes the
        // quote literal, giving a\"b.
        row("odd backslashes escape a quote", "prog a\\\\\\\"b c d", {"prog", "a\\\"b", "c", "d"});
        // Four backslashes and a quote: they give two backslashes, and the quote opens a group
        // that runs to the next quote, so b c joins the word.
        row("even backslashes before a quote", "prog a\\\\\\\\\"b c\" d e", {"prog", "a\\\\b c", "d", "e"});
        row("blanks and tabs", "  prog \t a   b  ", {"prog", "a", "b"});
        row("empty argument", "prog \"\" x", {"prog", "", "x"});
        // Inside a group, two quotes in a row give one literal quote.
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
        // Shell syntax, quotes, a leading dash, non-ASCII letters, trailing backslashes, a tab and
        // an empty string must each come through as one unchanged argument.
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
        // QuoteArgument and SplitCommandLine must round-trip: dropping the program and the act
        // leaves exactly the names.
        QCOMPARE(SplitCommandLine(line).mid(2), names);

        TChildProcess runner;
        Events events(runner);
        runner.SetCommandLine(line);
        runner.Execute();
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 1, 10000);
        QStringList received;
        // The args act ends each argument with a zero byte, so splitting on '\0' leaves an extra
        // empty item after the last; mid keeps as many items as there are names, and the empty
        // name still shows up as an empty item.
        for (const QByteArray& arg : events.Out.split('\0').mid(0, names.size())) received << QString::fromUtf8(arg);
        QCOMPARE(received, names);
        // Had the line gone through a shell, the command substitution in the third name would have
        // created this file.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/pwned")));
    }

    void applicationNameDirectoryAndEnvironment()
    {
        QTemporaryDir dir;
        TChildProcess runner;
        Events events(runner);
        // With ApplicationName set, the command line holds only the arguments; CommandLine()
        // reports them after the program path, as the next comparison shows.
        runner.ApplicationName = FakeChild();
        runner.SetCommandLine(QStringLiteral("pwd"));
        QCOMPARE(runner.CommandLine(), FakeChild() + QStringLiteral(" pwd"));
        // The child starts in CurrentDirectory, which the pwd act writes back.
        runner.CurrentDirectory = dir.path();
        runner.Execute();
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 1, 10000);
        QCOMPARE(QString::fromUtf8(events.Out), dir.path());

        events.Out.clear();
        runner.SetCommandLine(QStringLiteral("env QM_PROBE"));
        // Environment entries are NAME=value strings; the env act writes the value the child sees.
        runner.Environment = QStringList{QStringLiteral("QM_PROBE=from runner")};
        runner.Execute();
        // The same runner is reused after its first end, so the count reaches 2.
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
        // Active is already true when Execute returns, before the event loop has seen the end.
        QVERIFY(runner.Active());
        // The pid is kept so that, after the end, Reaped can show that no zombie of it is left.
        const pid_t pid = runner.ProcessId();
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 1, 10000);
        // Output of a child that exits at once must still come before the end notice: "ot", never
        // "to".
        QCOMPARE(events.Order, QByteArray(output.isEmpty() ? "t" : "ot"));
        QCOMPARE(events.Out, output);
        QVERIFY(!runner.Active());
        QVERIFY(runner.ProcessEnded());
        QVERIFY(WIFEXITED(runner.ExitStatus()));
        QCOMPARE(WEXITSTATUS(runner.ExitStatus()), exitCode);
        // TerminateCalled stays false for a child that ended by itself.
        QVERIFY(!runner.TerminateCalled());
        QVERIFY(Reaped(pid));
    }

    void endHandlerStartsNextChild()
    {
        TChildProcess runner;
        Events events(runner);
        // Replaces the end handler set by Events, so it records 't' itself. Starting the next
        // child from inside the end handler must work, and that child's end arrives later as the
        // second 't'.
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
        // The second child's output arrives only after the first child's end, so the streams do
        // not interleave.
        QCOMPARE(events.Out, QByteArray("firstsecond"));
        QCOMPARE(events.Order, QByteArray("otot"));
    }

    // Both pipes full at once: every byte arrives on its own stream, in order,
    // in chunks that never mix the two; the end comes last.
    void floodKeepsStreamsApart()
    {
        // 30000 lines on each stream are more than the pipes hold, so the child only finishes if
        // the runner keeps reading both streams.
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
        // Each whole stream is compared byte for byte: a byte lost, doubled or sent to the other
        // stream makes the check fail.
        QVERIFY(events.Out == out);
        QVERIFY(events.Err == err);
        QVERIFY(!events.EmptyChunk);
        QVERIFY(events.Order.endsWith('t'));
        // More than one chunk per stream shows the data was read in pieces while the child ran.
        QVERIFY(events.Order.count('o') > 1 && events.Order.count('e') > 1);
    }

    void executeWhileActiveRaises()
    {
        TChildProcess runner;
        Events events(runner);
        runner.SetCommandLine(Command(QStringLiteral("sleep")));
        runner.Execute();
        const pid_t pid = runner.ProcessId();
        // Waiting for "ready" makes sure the child is running and has reached its sleep before the
        // second Execute.
        QTRY_COMPARE_WITH_TIMEOUT(events.Out, QByteArray("ready\n"), 10000);
        // A second Execute on an active runner raises and leaves the running child and its pid
        // untouched.
        QCOMPARE(ErrorOf([&] { runner.Execute(); }), QStringLiteral("Process is already active"));
        QCOMPARE(runner.ProcessId(), pid);
        // 'S' is the sleeping state in /proc, so the child still runs.
        QCOMPARE(ProcessState(pid), 'S');

        // Terminate ends the running child with a signal, hence WIFSIGNALED below, and sets
        // TerminateCalled.
        runner.Terminate(0);
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 1, 10000);
        QVERIFY(runner.TerminateCalled());
        QVERIFY(WIFSIGNALED(runner.ExitStatus()));
        QVERIFY(Reaped(pid));
    }

    void commandLineChecks()
    {
        TChildProcess runner;
        // Counted before the failed starts, so that any descriptor they leave open shows.
        const int descriptors = OpenDescriptorCount();
        // An empty line and a line of blanks only both count as no command line.
        for (const QString& blank : {QString(), QStringLiteral(" \t\r\n ")}) {
            runner.SetCommandLine(blank);
            QCOMPARE(ErrorOf([&] { runner.Execute(); }), QStringLiteral("No commandline to run"));
        }
        QCOMPARE(OpenDescriptorCount(), descriptors);

        runner.SetCommandLine(QStringLiteral("/nonexistent/program -x"));
        // A missing program raises from Execute itself with code 2 (ENOENT) and the system's text
        // for it, and leaves the runner inactive with no descriptor held.
        QCOMPARE(ErrorOf([&] { runner.Execute(); }), QStringLiteral("Error creating process : 2 (%1)").arg(qt_error_string(ENOENT)));
        QVERIFY(!runner.Active());
        QCOMPARE(OpenDescriptorCount(), descriptors);

        // Terminate with no active child raises as well.
        QCOMPARE(ErrorOf([&] { runner.Terminate(0); }), QStringLiteral("Cannot Terminate an inactive process"));
    }

    void pipeCreationFailure_data()
    {
        // freeBelowLimit is how many of the lowest free descriptor numbers remain usable under the
        // lowered limit; each pipe takes two.
        QTest::addColumn<int>("freeBelowLimit");  // descriptors left to the runner
        QTest::addColumn<QString>("error");
        // With 0 free the stdin pipe fails; with 2, the stdin pipe fits and stdout fails; with 4,
        // stderr fails. The error is EMFILE each time.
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
        // Collects free descriptor numbers in ascending order until freeBelowLimit + 1 are found;
        // fcntl with F_GETFD fails on a number that is not open.
        for (int fd = 0; free.size() <= freeBelowLimit; ++fd)
            if (::fcntl(fd, F_GETFD) < 0) free << fd;
        rlimit old{};
        ::getrlimit(RLIMIT_NOFILE, &old);
        rlimit limit = old;
        // A new descriptor must have a number below RLIMIT_NOFILE, so a soft limit at the
        // (freeBelowLimit + 1)-th free number leaves exactly freeBelowLimit usable. With free
        // numbers 5, 6, 9 and freeBelowLimit 2, the limit 9 leaves 5 and 6: room for the stdin
        // pipe only.
        limit.rlim_cur = rlim_t(free[freeBelowLimit]);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
        const QString message = ErrorOf([&] { runner.Execute(); });
        ::setrlimit(RLIMIT_NOFILE, &old);
        QCOMPARE(message, error);
        QVERIFY(!runner.Active());
        // The pipes made before the failure are closed again.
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

        // The message is compared exactly as the runner spells it.
        QCOMPARE(ErrorOf([&] { runner.SetInitialPriority(ppNormal); }),
                 QStringLiteral("Cannot change InititalPriority while process is active"));
        // An upper-cased copy of the running line is accepted while the child runs and a different
        // line raises; CommandLine afterwards reports the upper-cased copy.
        QCOMPARE(ErrorOf([&] { runner.SetCommandLine(line.toUpper()); }), QString());
        QCOMPARE(ErrorOf([&] { runner.SetCommandLine(QStringLiteral("other")); }),
                 QStringLiteral("Cannot change Commandline while process is active"));
        QCOMPARE(runner.CommandLine(), line.toUpper());
        // While active, setting DefaultErrorMode to false is accepted and setting it to true
        // raises, so the mode stays false.
        QCOMPARE(ErrorOf([&] { runner.SetDefaultErrorMode(false); }), QString());
        QCOMPARE(ErrorOf([&] { runner.SetDefaultErrorMode(true); }),
                 QStringLiteral("Cannot change DefaultErrorMode while process is active"));
        QVERIFY(!runner.DefaultErrorMode());

        runner.Terminate(0);
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 1, 10000);
        // Once the child has ended, all three setters accept new values again.
        runner.SetInitialPriority(ppIdle);
        runner.SetCommandLine(QStringLiteral("other"));
        runner.SetDefaultErrorMode(true);
        // InitialPriority returns a quint8, so ppIdle is cast for the comparison.
        QCOMPARE(runner.InitialPriority(), quint8(ppIdle));
    }

    void onlyStandardStreamsReachChild()
    {
        // A descriptor opened without close-on-exec, as a library might.
        const int stray = ::open("/dev/null", O_RDONLY);
        // A number above 2, so it is not one of the standard streams the child is meant to
        // receive.
        QVERIFY(stray > 2);
        TChildProcess runner;
        Events events(runner);
        runner.SetCommandLine(Command(QStringLiteral("fds")));
        runner.Execute();
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 1, 10000);
        ::close(stray);
        // The fds act skips its own listing's descriptor, so "0 1 2 " means nothing beyond the
        // standard streams was inherited, not even the stray one; the trailing blank comes from
        // the act.
        QCOMPARE(events.Out, QByteArray("0 1 2 "));
    }

    void terminateEndsGrandchild()
    {
        TChildProcess runner;
        Events events(runner);
        runner.SetCommandLine(Command(QStringLiteral("grandchild")));
        runner.Execute();
        const pid_t pid = runner.ProcessId();
        // The grandchild act writes its child's pid and a newline, so a complete line means the
        // number is whole.
        QTRY_VERIFY_WITH_TIMEOUT(events.Out.endsWith('\n'), 10000);
        const pid_t grandchild = pid_t(events.Out.trimmed().toInt());
        QVERIFY(grandchild > 0);
        QCOMPARE(ProcessState(grandchild), 'S');

        runner.Terminate(0);
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 1, 10000);
        // The direct child is reaped by the runner; the grandchild is not its child.
        QVERIFY(Reaped(pid));
        // The orphan is reaped by init, or lies as a zombie where init does not reap.
        QTRY_VERIFY_WITH_TIMEOUT(ProcessState(grandchild) == 0 || ProcessState(grandchild) == 'Z', 10000);
    }

    void priority_data()
    {
        QTest::addColumn<int>("priority");
        QTest::addColumn<int>("target");
        // target is the nice value each level asks for; the idle level is checked by scheduling
        // policy instead.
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
        // The test's own nice value: a child that may not go lower than its parent stays at this
        // value.
        const int own = ::getpriority(PRIO_PROCESS, 0);
        if (priority == ppIdle) {
            QCOMPARE(::sched_getscheduler(pid), SCHED_IDLE);
        } else {
            // The requested level, or the closest one this process may give.
            const int nice = ::getpriority(PRIO_PROCESS, id_t(pid));
            // The child's nice value must lie between target and the larger of own and target.
            // With own 0, high asks for -10; a child that may not go below 0 gets 0, and both lie
            // within [-10, 0].
            QVERIFY2(nice >= target && nice <= std::max(own, target), qPrintable(QString::number(nice)));
        }
        runner.Terminate(0);
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 1, 10000);
    }

    // Where raising the priority is refused, the child starts at the closest level
    // it may have. Runs where the test may take that right away from itself.
    void priorityFallsBackToPermittedLevel()
    {
        // Capability version 3 uses two data structs; CAP_SYS_NICE is below 32, so its bit lies in
        // caps[0].
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[2]{};
        if (::syscall(SYS_capget, &header, caps) != 0 || !(caps[0].effective & (1u << CAP_SYS_NICE)))
            QSKIP("without CAP_SYS_NICE the priority rows already cover the fallback");
        // Without the right, RLIMIT_NICE decides how far the nice value may go down.
        rlimit limit{};
        ::getrlimit(RLIMIT_NICE, &limit);
        const int own = ::getpriority(PRIO_PROCESS, 0);
        // An RLIMIT_NICE soft limit of n lets a process lower its nice value down to 20 - n;
        // capping n at 40 keeps the floor at -20 or above. A limit of 25 gives -5, and an
        // unlimited one gives -20.
        const int floor = limit.rlim_cur == RLIM_INFINITY ? -20 : 20 - int(std::min<rlim_t>(limit.rlim_cur, 40));
        // The expected level is the lower of own and floor, and no lower than -20. With own 0 and
        // floor -5 it is -5; with floor 10 the child stays at own, 0.
        const int expected = std::max(-20, std::min(own, floor));
        // Only the effective set loses the right; the permitted set keeps it, so the guard can
        // give it back.
        caps[0].effective &= ~(1u << CAP_SYS_NICE);
        QVERIFY(::syscall(SYS_capset, &header, caps) == 0);
        // The guard restores the capability however the function is left, including through a
        // failing check.
        const auto restore = qScopeGuard([&] {
            caps[0].effective |= 1u << CAP_SYS_NICE;
            ::syscall(SYS_capset, &header, caps);
        });

        TChildProcess runner;
        Events events(runner);
        runner.SetCommandLine(Command(QStringLiteral("sleep")));
        runner.SetInitialPriority(ppRealtime);
        runner.Execute();
        // Read before Terminate, while the child still exists.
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
        // OnData throws on the first chunk, the sleeping child's "ready" line.
        runner.OnData = [](TChildProcess&, const char*, quint32) { throw Exception(QStringLiteral("boom")); };
        runner.SetCommandLine(Command(QStringLiteral("sleep")));
        runner.Execute();
        const pid_t pid = runner.ProcessId();
        // The error handler may start the next child at once.
        runner.OnError = [&](TChildProcess& r, const Exception& e) {
            events.Errors << e.Message();
            // When OnError runs, the child has already been ended and reaped and the runner is
            // inactive, with no end notice sent.
            QVERIFY(!r.Active());
            QVERIFY(Reaped(pid));
            QCOMPARE(events.Terminations(), 0);
            // Cleared before the next start so the new child's output cannot reach the throwing
            // handler.
            r.OnData = nullptr;
            r.SetCommandLine(Command(QStringLiteral("exit 0")));
            r.Execute();
        };
        // The one termination counted belongs to the second child, started from within OnError.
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
    // Destroying a runner with KillOnDestroy leaves no child, no zombie, no
    // descriptor and no thread behind, also from within one of its handlers,
    // and nothing of it runs afterwards.
    void destruction()
    {
        QFETCH(QString, when);
        const int threads = ThreadCount();
        const int descriptors = OpenDescriptorCount();
        // Created with new because two rows delete it from inside its own handler.
        auto* runner = new TChildProcess;
        runner->KillOnDestroy = true;
        bool destroyed = false;
        if (when == QLatin1String("data")) {
            runner->OnData = [&](TChildProcess& r, const char*, quint32) {
                // Deleting the runner from within its own data handler must leave nothing of it
                // running afterwards.
                delete &r;
                destroyed = true;
            };
        } else if (when == QLatin1String("end")) {
            runner->OnTerminated = [&](TChildProcess& r) {
                delete &r;
                destroyed = true;
            };
        }
        // The end row needs a child that exits at once so the end handler runs; the other rows
        // need a sleeping child that has written "ready".
        runner->SetCommandLine(Command(when == QLatin1String("end") ? QStringLiteral("exit 0") : QStringLiteral("sleep")));
        runner->Execute();
        const pid_t pid = runner->ProcessId();
        if (when == QLatin1String("outside")) {
            // Without returning to the event loop until the child has written
            // and sleeps: its output waits unread, its notifier is due.
            QDeadlineTimer limit(10000);
            while (ProcessState(pid) != 'S' && !limit.hasExpired()) QThread::yieldCurrentThread();
            QVERIFY(!limit.hasExpired());
            delete runner;
            destroyed = true;
        }
        QTRY_VERIFY_WITH_TIMEOUT(destroyed, 10000);
        QVERIFY(Reaped(pid));
        // Runs pending events once more before counting, so that a descriptor or thread a
        // destroyed runner left behind would show.
        QCoreApplication::processEvents();
        QCOMPARE(OpenDescriptorCount(), descriptors);
        QCOMPARE(ThreadCount(), threads);
    }

    void outputInPiecesAndAtExit_data()
    {
        QTest::addColumn<int>("pieces");
        QTest::addColumn<int>("size");
        // last is the size of the final piece written on each stream.
        QTest::addColumn<int>("last");   // written on each stream just before the child ends
        QTest::newRow("small pieces") << 6 << 100 << 37;
        // 65536 bytes on each stream just before the end is the default pipe capacity on Linux, so
        // both pipes may be full when the child exits.
        QTest::newRow("full pipes at exit") << 3 << 4000 << 65536;
    }
    // Each piece arrives as it is written, on its own stream; what the child
    // writes just before it ends arrives in full, and before the end.
    void outputInPiecesAndAtExit()
    {
        QFETCH(int, pieces);
        QFETCH(int, size);
        QFETCH(int, last);
        QByteArray expected;
        for (int i = 0; i < pieces; ++i) expected += Piece(i, size);
        // The final piece has the index pieces and the size last, matching the act's third number.
        expected += Piece(pieces, last);
        TChildProcess runner;
        Events events(runner);
        runner.SetCommandLine(Command(QStringLiteral("pieces %1 %2 %3").arg(pieces).arg(size).arg(last)));
        runner.Execute();
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 1, 20000);
        QCOMPARE(events.Out.size(), expected.size());
        QVERIFY(events.Out == expected);
        QVERIFY(events.Err == expected);
        // Each of the first pieces gives one 'o' and then one 'e'; the final piece may arrive in
        // several chunks, so only the start of Order is fixed.
        QVERIFY2(events.Order.startsWith(QByteArray("oe").repeated(pieces)), events.Order.constData());
        QVERIFY2(events.Order.endsWith('t'), events.Order.constData());
        QVERIFY(!events.EmptyChunk);
        QCOMPARE(WEXITSTATUS(runner.ExitStatus()), 0);
    }

    // A child that closes its output and runs on is still running, not ended:
    // its end comes when it ends, and the runner's thread sleeps meanwhile.
    void outputClosedEarly()
    {
        TChildProcess runner;
        Events events(runner);
        runner.SetCommandLine(Command(QStringLiteral("close-early")));
        runner.Execute();
        const pid_t pid = runner.ProcessId();
        // The child writes "bye\n" on each stream, closes its output and keeps running.
        QTRY_VERIFY_WITH_TIMEOUT(events.Out == "bye\n" && events.Err == "bye\n", 10000);
        QTRY_COMPARE_WITH_TIMEOUT(ProcessState(pid), 'S', 10000);
        // A closed pipe that kept waking the loop would use this thread's
        // processor time until the child ends.
        const auto cpu = ThreadCpu();
        // SIGUSR1 after half a second ends the child; it is expected to exit with code 5 rather
        // than die of the signal.
        QTimer::singleShot(500, [pid] { ::kill(pid, SIGUSR1); });
        QTRY_COMPARE_WITH_TIMEOUT(events.Terminations(), 1, 10000);
        // Under 50 ms over a half-second wait shows the thread slept while only closed pipes
        // remained.
        const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(ThreadCpu() - cpu);
        QVERIFY2(used < 50ms, qPrintable(QStringLiteral("%1 ms of processor time").arg(used.count())));
        QCOMPARE(events.Order, QByteArray("oet"));
        QVERIFY(WIFEXITED(runner.ExitStatus()));
        QCOMPARE(WEXITSTATUS(runner.ExitStatus()), 5);
        QVERIFY(Reaped(pid));
    }

    // Many children at once, each with its own output, and no thread for any of them.
    void manyChildrenAtOnce()
    {
        // 16 children at once with 200, 400, ... 3200 lines, so they end at different times.
        const int children = 16;
        const int threads = ThreadCount();
        const int descriptors = OpenDescriptorCount();
        std::vector<std::unique_ptr<TChildProcess>> runners;
        std::vector<std::unique_ptr<Events>> events;
        for (int i = 0; i < children; ++i) {
            runners.push_back(std::make_unique<TChildProcess>());
            events.push_back(std::make_unique<Events>(*runners.back()));
            runners.back()->SetCommandLine(Command(QStringLiteral("flood %1").arg(200 * (i + 1))));
            runners.back()->Execute();
        }
        // Starting the children adds no thread: all runners are served from the test's own thread.
        QCOMPARE(ThreadCount(), threads);
        for (int i = 0; i < children; ++i) {
            QTRY_COMPARE_WITH_TIMEOUT(events[size_t(i)]->Terminations(), 1, 60000);
            QByteArray out, err;
            for (int line = 0; line < 200 * (i + 1); ++line) {
                out += "out " + QByteArray::number(line) + '\n';
                err += "err " + QByteArray::number(line) + '\n';
            }
            QVERIFY2(events[size_t(i)]->Out == out && events[size_t(i)]->Err == err, qPrintable(QString::number(i)));
        }
        // Destroying the runners once every child has ended must close all their pipes, so the
        // descriptor count returns.
        runners.clear();
        QCOMPARE(OpenDescriptorCount(), descriptors);
    }

    // Waiting for the child without an event loop: what it writes meanwhile,
    // more than its pipes hold, is delivered from within the wait, and so is its end.
    void waitForExit()
    {
        TChildProcess runner;
        Events events(runner);
        runner.SetCommandLine(Command(QStringLiteral("sleep")));
        runner.Execute();
        const pid_t pid = runner.ProcessId();
        // WaitForExit returns false when the time runs out with the child still running, and true
        // once it has ended.
        QVERIFY(!runner.WaitForExit(50ms));
        QVERIFY(runner.Active());
        runner.Terminate(0);
        QVERIFY(runner.WaitForExit(10s));
        QVERIFY(!runner.Active());
        // The "ready" line written before the wait is delivered from within WaitForExit, before
        // the end.
        QCOMPARE(events.Out, QByteArray("ready\n"));
        QCOMPARE(events.Order, QByteArray("ot"));
        QVERIFY(WIFSIGNALED(runner.ExitStatus()));
        QVERIFY(Reaped(pid));
        // With no active child WaitForExit returns true at once, even with a zero timeout.
        QVERIFY(runner.WaitForExit(0ms));

        // 20000 lines per stream exceed the pipes, so the child only finishes if WaitForExit reads
        // while it waits.
        const int lines = 20000;
        QByteArray out, err;
        for (int i = 0; i < lines; ++i) {
            out += "out " + QByteArray::number(i) + '\n';
            err += "err " + QByteArray::number(i) + '\n';
        }
        events.Out.clear();
        events.Order.clear();
        runner.SetCommandLine(Command(QStringLiteral("flood %1").arg(lines)));
        runner.Execute();
        QVERIFY(runner.WaitForExit(60s));
        QVERIFY(events.Out == out);
        QVERIFY(events.Err == err);
        QVERIFY(events.Order.endsWith('t'));
        QCOMPARE(events.Terminations(), 1);
    }

    // With no process to be had (a limit on processes), the start raises the
    // system's want of resources, which the encode job reports as such; the
    // program goes on. Run in a child of the test, under a user the limit holds for.
    void startUnderProcessLimit()
    {
        // A pipe from the forked tester back to this process; O_CLOEXEC keeps it out of the
        // programs the tester starts.
        int report[2];
        QVERIFY(::pipe2(report, O_CLOEXEC) == 0);
        // Forked so that lowering RLIMIT_NPROC and changing user do not touch the test process.
        const pid_t tester = ::fork();
        QVERIFY(tester >= 0);
        if (tester == 0) {
            // say sends the text to the parent and ends the tester with code: 0 for the expected
            // reason, 1 for another reason, 2 when the start succeeded, 3 when the limit could not
            // be set up.
            const auto say = [&](int code, const QString& text) {
                const QByteArray bytes = text.toUtf8();
                (void)!::write(report[1], bytes.constData(), size_t(bytes.size()));
                ::_exit(code);
            };
            // A limit of zero processes makes any further process for this user fail to start.
            const rlimit none{0, 0};
            if (::setrlimit(RLIMIT_NPROC, &none) != 0) say(3, QStringLiteral("no limit"));
            // The limit does not hold for root.
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                                     ::setresuid(65534, 65534, 65534) != 0))
                say(3, QStringLiteral("no other user to be"));
            TChildProcess runner;
            runner.SetCommandLine(Command(QStringLiteral("exit 0")));
            try {
                runner.Execute();
            } catch (const Exception& e) {
                const bool short_ = FileErrorReason(e.SystemCode(), TFileAction::None) == TFailureReason::OutOfResources;
                say(short_ ? 0 : 1, e.Message());
            }
            // Reached only when Execute did not throw; the child it started is ended before
            // reporting.
            runner.Terminate(0);
            runner.WaitForExit(10s);
            say(2, QStringLiteral("started under the limit"));
        }
        ::close(report[1]);
        QByteArray said;
        char buffer[512];
        // Reads until the tester's end closes; the parent closed its own write end first, so read
        // returns 0 then.
        for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
        ::close(report[0]);
        int status = 0;
        QCOMPARE(::waitpid(tester, &status, 0), tester);
        QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("ended by signal %1").arg(WTERMSIG(status))));
        // Codes 2 and 3 mean the limit could not be brought to bear here, so the test is skipped
        // with the tester's text.
        if (WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 2) QSKIP(said.constData());
        QVERIFY2(WEXITSTATUS(status) == 0, said.constData());
        // The message carries EAGAIN, the error a new process gets at the process limit.
        QCOMPARE(QString::fromUtf8(said), QStringLiteral("Error creating process : %1 (%2)").arg(EAGAIN).arg(qt_error_string(EAGAIN)));
    }

    // Without KillOnDestroy the child outlives the runner and is still reaped when it ends.
    void destructionWithoutKill()
    {
        // A unique_ptr so reset can destroy the runner while its child still sleeps.
        auto runner = std::make_unique<TChildProcess>();
        Events events(*runner);
        runner->SetCommandLine(Command(QStringLiteral("sleep")));
        runner->Execute();
        const pid_t pid = runner->ProcessId();
        QTRY_COMPARE_WITH_TIMEOUT(events.Out, QByteArray("ready\n"), 10000);
        runner.reset();
        // Without KillOnDestroy the child still sleeps after its runner is gone.
        QCOMPARE(ProcessState(pid), 'S');
        ::kill(pid, SIGKILL);
        // A pid with no /proc entry has been reaped, so no zombie of it remains after the kill.
        QTRY_COMPARE_WITH_TIMEOUT(ProcessState(pid), '\0', 10000);
    }
};

// Called from the encode tests' main; runs every slot of TestChildProcess with the given arguments
// and returns QTest::qExec's result.
int RunChildProcessTests(int argc, char** argv)
{
    TestChildProcess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_child_process.moc"
