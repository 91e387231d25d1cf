#include "encode/ChildProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~UniqueFd() { Reset(); }
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void Reset(int fd = -1)
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

QString L(const char* text) { return QString::fromLatin1(text); }



// A pipe whose two ends are close-on-exec and above the standard descriptors,
// so that placing the child's ends on 0, 1 and 2 can never overwrite another end.
void CreatePipe(UniqueFd& readEnd, UniqueFd& writeEnd, const char* name)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw SystemError(QStringLiteral("Error on %1 pipe creation : ").arg(L(name)), errno);
    readEnd.Reset(fds[0]);
    writeEnd.Reset(fds[1]);
    for (UniqueFd* end : {&readEnd, &writeEnd}) {
        if (end->Get() > STDERR_FILENO) continue;
        const int moved = ::fcntl(end->Get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved < 0) throw SystemError(QStringLiteral("Error on %1 pipe duplication : ").arg(L(name)), errno);
        end->Reset(moved);
    }
}

// Sets the child's nice value, or the closest one toward its current value that we may set.
void SetNiceClosest(pid_t pid, int target)
{
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, id_t(pid));
    if (errno != 0) return;
    if (target >= current) {
        ::setpriority(PRIO_PROCESS, id_t(pid), target);
        return;
    }
    for (int nice = target; nice < current; ++nice)
        if (::setpriority(PRIO_PROCESS, id_t(pid), nice) == 0) return;
}

// Idle runs the child only when the processor has nothing else to do; realtime is
// the highest nice value, not a realtime policy, which would let a busy encoder
// starve the desktop.
void ApplyPriority(pid_t pid, quint8 priority)
{
    switch (priority) {
    case ppIdle: {
        sched_param param{};
        if (::sched_setscheduler(pid, SCHED_IDLE, &param) != 0) SetNiceClosest(pid, 19);
        break;
    }
    case ppNormal: SetNiceClosest(pid, 0); break;
    case ppHigh: SetNiceClosest(pid, -10); break;
    case ppRealtime: SetNiceClosest(pid, -20); break;
    default: break;
    }
}

struct SpawnFileActions {
    posix_spawn_file_actions_t actions;
    SpawnFileActions() { ::posix_spawn_file_actions_init(&actions); }
    ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { ::posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes); }
};

// NUL-terminated pointer arrays over byte strings that outlive them.
std::vector<char*> PointerArray(std::vector<QByteArray>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (QByteArray& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

namespace {

// What a handler lets escape, as the program's error.
std::optional<Exception> CaughtError(const std::function<void()>& step) noexcept
{
    try {
        step();
    } catch (const Exception& e) {
        return e;
    } catch (const std::exception& e) {
        return Exception(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return Exception(QStringLiteral("Unknown error"));
    }
    return std::nullopt;
}

void KillAndReap(pid_t pid)
{
    // Not reaped yet, so neither the pid nor the group id can belong to anyone else.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

// Reaps a child whose runner went away and left it running, whenever it ends.
// It lives on the application's event loop and belongs to the application, so
// none is left over at exit.
class TOrphanReaper final : public QSocketNotifier {
public:
    TOrphanReaper(pid_t pid, UniqueFd pidFd)
        : QSocketNotifier(pidFd.Get(), QSocketNotifier::Read), pid_(pid), pidFd_(std::move(pidFd))
    {
        connect(this, &QSocketNotifier::activated, this, [this] {
            setEnabled(false);
            int status;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
            deleteLater();
        });
    }
    // Off the event loop before its descriptor closes.
    ~TOrphanReaper() override { setEnabled(false); }

private:
    pid_t pid_;
    UniqueFd pidFd_;
};

} // namespace

// The running child as its runner holds it. The child's own pipe ends are
// closed here once it has started, so a pipe it closes reads as ended; its
// input stays an open pipe that never ends, as it always was.
struct TChildProcess::TRun {
    UniqueFd StdInWrite, StdOutRead, StdErrRead, PidFd;
    // Declared after the descriptors: off the event loop before those close.
    std::unique_ptr<QSocketNotifier> StdOutNotifier, StdErrNotifier, EndNotifier;

    QSocketNotifier& Notifier(TStream stream) const { return stream == StdOut ? *StdOutNotifier : *StdErrNotifier; }
    int ReadEnd(TStream stream) const { return stream == StdOut ? StdOutRead.Get() : StdErrRead.Get(); }
};

// Taken before a handler runs: tells afterwards whether the handler destroyed
// the runner, or ended the child and perhaps started the next one.
class TChildProcess::TRunWatch {
public:
    explicit TRunWatch(const TChildProcess& runner)
        : runner_(runner), lifetime_(runner.lifetime_), number_(runner.runNumber_)
    {
    }
    bool RunnerAlive() const { return !lifetime_.expired(); }
    bool SameRun() const { return RunnerAlive() && runner_.run_ && runner_.runNumber_ == number_; }

private:
    const TChildProcess& runner_;
    std::weak_ptr<int> lifetime_;
    quint64 number_;
};

TChildProcess::TChildProcess() = default;

TChildProcess::~TChildProcess()
{
    lifetime_.reset();
    if (!Active()) return;
    if (KillOnDestroy) {
        KillGroup();
        ReapChild();
        run_.reset();
    } else {
        LeaveChildRunning();
    }
}

// The child goes on by request; its pipes close, and it is reaped whenever it ends.
void TChildProcess::LeaveChildRunning() noexcept
{
    UniqueFd pidFd = std::move(run_->PidFd);
    run_.reset();
    QCoreApplication* const app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread()) {
        try {
            (new TOrphanReaper(pid_, std::move(pidFd)))->setParent(app);
            return;
        } catch (const std::exception&) {
        }
    }
    // No event loop of the application's to wait on.
    try {
        std::thread([pid = pid_] {
            int status;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }).detach();
    } catch (const std::exception&) {
        // Reaped by init once this program ends.
    }
}

QString TChildProcess::CommandLine() const
{
    return ApplicationName.isEmpty() ? commandLine_ : ApplicationName + QLatin1Char(' ') + commandLine_;
}

void TChildProcess::SetCommandLine(const QString& value)
{
    if (Active() && value.compare(CommandLine(), Qt::CaseInsensitive) != 0)
        throw Exception(QStringLiteral("Cannot change Commandline while process is active"));
    commandLine_ = value;
    arguments_.reset();
}

void TChildProcess::SetArguments(const QStringList& arguments)
{
    QStringList quoted;
    for (const QString& a : arguments) quoted << QuoteArgument(a);
    SetCommandLine(quoted.join(QLatin1Char(' ')));
    arguments_ = arguments;
}

void TChildProcess::SetDefaultErrorMode(bool value)
{
    if (Active() && value != defaultErrorMode_)
        throw Exception(QStringLiteral("Cannot change DefaultErrorMode while process is active"));
    defaultErrorMode_ = value;
}

void TChildProcess::SetInitialPriority(quint8 value)
{
    if (Active()) throw Exception(QStringLiteral("Cannot change InititalPriority while process is active"));
    initialPriority_ = value;
}

void TChildProcess::Execute()
{
    if (Active()) throw Exception(QStringLiteral("Process is already active"));
    if (TrimControls(CommandLine()).isEmpty()) throw Exception(QStringLiteral("No commandline to run"));
    processEnded_ = false;

    try {
        auto run = std::make_unique<TRun>();
        UniqueFd stdInRead, stdOutWrite, stdErrWrite;
        CreatePipe(stdInRead, run->StdInWrite, "STDIN");
        CreatePipe(run->StdOutRead, stdOutWrite, "STDOUT");
        CreatePipe(run->StdErrRead, stdErrWrite, "STDERR");

        // Only the three pipe ends reach the child: everything from 3 up is closed,
        // our own descriptors are close-on-exec besides.
        SpawnFileActions actions;
        const struct {
            int fd;
            int target;
            const char* name;
        } streams[] = {{stdInRead.Get(), STDIN_FILENO, "STDIN"},
                       {stdOutWrite.Get(), STDOUT_FILENO, "STDOUT"},
                       {stdErrWrite.Get(), STDERR_FILENO, "STDERR"}};
        for (const auto& s : streams) {
            if (const int rc = ::posix_spawn_file_actions_adddup2(&actions.actions, s.fd, s.target))
                throw SystemError(QStringLiteral("Error on %1 pipe duplication : ").arg(L(s.name)), rc);
        }
        const QByteArray directory = QFile::encodeName(TrimControls(CurrentDirectory));
        if (!directory.isEmpty()) {
            if (const int rc = ::posix_spawn_file_actions_addchdir_np(&actions.actions, directory.constData()))
                throw SystemError(QStringLiteral("Error creating process : "), rc);
        }
        if (const int rc = ::posix_spawn_file_actions_addclosefrom_np(&actions.actions, STDERR_FILENO + 1))
            throw SystemError(QStringLiteral("Error creating process : "), rc);

        // Its own process group, so a kill reaches whatever it starts; default signal
        // dispositions and an empty mask, whatever this program or its threads changed.
        SpawnAttributes attributes;
        sigset_t noSignals, allSignals;
        ::sigemptyset(&noSignals);
        ::sigfillset(&allSignals);
        ::sigdelset(&allSignals, SIGKILL);
        ::sigdelset(&allSignals, SIGSTOP);
        ::posix_spawnattr_setpgroup(&attributes.attributes, 0);
        ::posix_spawnattr_setsigmask(&attributes.attributes, &noSignals);
        ::posix_spawnattr_setsigdefault(&attributes.attributes, &allSignals);
        ::posix_spawnattr_setflags(&attributes.attributes,
                                   POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        // No shell: the command line becomes an argument vector by the Windows rules.
        const QString application = TrimControls(ApplicationName);
        QStringList args = arguments_ ? *arguments_ : SplitCommandLine(commandLine_);
        if (!application.isEmpty()) args.prepend(application);
        std::vector<QByteArray> argStrings;
        for (const QString& a : args) argStrings.push_back(QFile::encodeName(a));
        std::vector<char*> argv = PointerArray(argStrings);
        std::vector<QByteArray> envStrings;
        std::vector<char*> envp;
        if (Environment) {
            for (const QString& e : *Environment) envStrings.push_back(e.toLocal8Bit());
            envp = PointerArray(envStrings);
        }
        char** const environment = Environment ? envp.data() : environ;

        pid_t pid = 0;
        const int rc = application.isEmpty()
                           ? ::posix_spawnp(&pid, argv[0], &actions.actions, &attributes.attributes, argv.data(), environment)
                           : ::posix_spawn(&pid, argv[0], &actions.actions, &attributes.attributes, argv.data(), environment);
        if (rc != 0) throw SystemError(QStringLiteral("Error creating process : "), rc);
        stdInRead.Reset();
        stdOutWrite.Reset();
        stdErrWrite.Reset();

        // The child runs: whatever fails from here on ends it again.
        try {
            run->PidFd.Reset(int(::syscall(SYS_pidfd_open, pid, 0)));
            if (!run->PidFd) throw SystemError(QStringLiteral("Error creating process : "), errno);
            // Reads never wait, whoever got to the bytes first.
            for (const int fd : {run->StdOutRead.Get(), run->StdErrRead.Get()})
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            run->StdOutNotifier = std::make_unique<QSocketNotifier>(run->StdOutRead.Get(), QSocketNotifier::Read);
            run->StdErrNotifier = std::make_unique<QSocketNotifier>(run->StdErrRead.Get(), QSocketNotifier::Read);
            run->EndNotifier = std::make_unique<QSocketNotifier>(run->PidFd.Get(), QSocketNotifier::Read);
            QObject::connect(run->StdOutNotifier.get(), &QSocketNotifier::activated, run->StdOutNotifier.get(),
                             [this] { PipeReadable(StdOut); });
            QObject::connect(run->StdErrNotifier.get(), &QSocketNotifier::activated, run->StdErrNotifier.get(),
                             [this] { PipeReadable(StdErr); });
            QObject::connect(run->EndNotifier.get(), &QSocketNotifier::activated, run->EndNotifier.get(),
                             [this] { ChildEnded(); });
        } catch (...) {
            run.reset();
            KillAndReap(pid);
            throw;
        }
        ApplyPriority(pid, initialPriority_);

        pid_ = pid;
        exitStatus_ = 0;
        terminateCalled_ = false;
        ++runNumber_;
        run_ = std::move(run);
    } catch (const std::bad_alloc&) {
        throw SystemError(QStringLiteral("Error creating process : "), ENOMEM);
    }
}

void TChildProcess::Terminate(int exitCode)
{
    Q_UNUSED(exitCode)
    if (!Active()) throw Exception(QStringLiteral("Cannot Terminate an inactive process"));
    terminateCalled_ = true;
    KillGroup();
}

void TChildProcess::KillGroup()
{
    // The child is not reaped yet, so neither its pid nor its group id can have
    // been given to anyone else.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
}

void TChildProcess::ReapChild()
{
    int status = 0;
    pid_t r;
    do r = ::waitpid(pid_, &status, 0);
    while (r < 0 && errno == EINTR);
    if (r == pid_) exitStatus_ = status;
}

bool TChildProcess::WaitForExit(std::chrono::milliseconds timeout)
{
    if (!Active()) return true;
    const TRunWatch watch(*this);
    const QDeadlineTimer deadline(std::max(timeout, std::chrono::milliseconds(0)));
    while (watch.SameRun()) {
        // A pipe the child closed is left out, as its notifier is.
        const auto open = [this](TStream s) { return run_->Notifier(s).isEnabled() ? run_->ReadEnd(s) : -1; };
        pollfd fds[3] = {{run_->PidFd.Get(), POLLIN, 0}, {open(StdOut), POLLIN, 0}, {open(StdErr), POLLIN, 0}};
        const int ready = ::poll(fds, 3, int(deadline.remainingTime()));
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            if (fds[0].revents != 0) {
                ChildEnded();
                continue;
            }
            if (fds[1].revents != 0) PipeReadable(StdOut);
            if (fds[2].revents != 0 && watch.SameRun()) PipeReadable(StdErr);
        }
        if (deadline.hasExpired()) break;
    }
    return !watch.SameRun();
}

void TChildProcess::PipeReadable(TStream stream)
{
    const TRunWatch watch(*this);
    const auto error = CaughtError([&] {
        if (ServePipe(stream) > 0 || !watch.SameRun()) return;
        // Readable with nothing in it: the child, and whatever shares the pipe,
        // closed it. The child may run on; its end comes from the pidfd.
        if (PipeClosed(stream)) run_->Notifier(stream).setEnabled(false);
    });
    if (error && watch.RunnerAlive()) RecoverAfterError(watch, *error);
}

bool TChildProcess::PipeClosed(TStream stream) const
{
    pollfd fd{run_->ReadEnd(stream), POLLIN, 0};
    if (::poll(&fd, 1, 0) != 1) return false;
    return (fd.revents & POLLNVAL) != 0 || ((fd.revents & (POLLHUP | POLLERR)) != 0 && (fd.revents & POLLIN) == 0);
}

quint32 TChildProcess::ServePipe(TStream stream)
{
    const int fd = run_->ReadEnd(stream);
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0) return 0;
    availableBytes_ = quint32(waiting);
    QByteArray buffer(qsizetype(waiting), Qt::Uninitialized);
    ssize_t got;
    do got = ::read(fd, buffer.data(), size_t(buffer.size()));
    while (got < 0 && errno == EINTR);
    if (got < 0 && errno != EAGAIN)
        throw SystemError(stream == StdOut ? QStringLiteral("Error reading STDOUT pipe : ")
                                           : QStringLiteral("Error reading STDERR pipe : "),
                          errno);
    if (got <= 0) return 0;
    // The handler may replace itself or destroy the runner.
    if (const TDataEvent call = stream == StdOut ? OnData : OnErrorData) call(*this, buffer.constData(), quint32(got));
    return quint32(got);
}

void TChildProcess::ChildEnded()
{
    const TRunWatch watch(*this);
    const auto error = CaughtError([&] {
        processEnded_ = true;
        run_->EndNotifier->setEnabled(false);
        // Everything the child wrote comes before its end.
        for (bool any = true; any;) {
            any = ServePipe(StdOut) > 0;
            if (!watch.SameRun()) return;
            any = ServePipe(StdErr) > 0 || any;
            if (!watch.SameRun()) return;
        }
        ProcessTerminated();
    });
    if (error && watch.RunnerAlive()) RecoverAfterError(watch, *error);
}

void TChildProcess::ProcessTerminated()
{
    ReapChild();
    run_.reset();
    pid_ = 0;
    // The handler may start the next child at once.
    if (const TNotifyEvent call = OnTerminated) call(*this);
}

void TChildProcess::RecoverAfterError(const TRunWatch& watch, const Exception& error)
{
    if (watch.SameRun()) {
        KillGroup();
        ReapChild();
        run_.reset();
        pid_ = 0;
    }
    const TErrorEvent call = OnError;
    if (!call) {
        qWarning("%s", error.what());
        return;
    }
    if (const auto nested = CaughtError([&] { call(*this, error); })) qWarning("%s", nested->what());
}
