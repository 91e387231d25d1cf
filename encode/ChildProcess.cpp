#include "encode/ChildProcess.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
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

// What a watcher shares with its runner. The runner's thread writes the
// descriptors before the watcher starts and closes them only while the watcher
// is stopped and waits for a hand-off, or after it ended.
struct TPipeChannel {
    UniqueFd StdInRead, StdInWrite, StdOutRead, StdOutWrite, StdErrRead, StdErrWrite, PidFd;
    std::atomic<bool> Stop{false};
    std::atomic<bool> ProcessEnded{false};
    std::shared_ptr<TChildProcess*> Owner;  // read on the runner's thread only

    void CloseAll()
    {
        for (UniqueFd* fd : {&StdInRead, &StdInWrite, &StdOutRead, &StdOutWrite, &StdErrRead, &StdErrWrite, &PidFd})
            fd->Reset();
    }
};

// ---------------------------------------------------------------------------
// Watcher

namespace {

// The watcher runs no event loop, so it needs no event dispatcher. Qt would
// create one for it, with a descriptor to wake it, and abort when the process
// has none left: this one holds none and does nothing.
class TNoEventDispatcher final : public QAbstractEventDispatcher {
public:
    bool processEvents(QEventLoop::ProcessEventsFlags) override { return false; }
    void registerSocketNotifier(QSocketNotifier*) override {}
    void unregisterSocketNotifier(QSocketNotifier*) override {}
    void registerTimer(int, qint64, Qt::TimerType, QObject*) override {}
    bool unregisterTimer(int) override { return false; }
    bool unregisterTimers(QObject*) override { return false; }
    QList<TimerInfo> registeredTimers(QObject*) const override { return {}; }
    int remainingTime(int) override { return -1; }
    void wakeUp() override {}
    void interrupt() override {}
};

} // namespace

TPipeWatcher::TPipeWatcher(std::shared_ptr<TPipeChannel> channel) : channel_(std::move(channel))
{
    setEventDispatcher(new TNoEventDispatcher);
}

TPipeWatcher::~TPipeWatcher() = default;

void TPipeWatcher::run()
{
    TPipeChannel& ch = *channel_;
    while (!ch.Stop) {
        bool idle = true;
        if (Serve(true)) idle = false;
        if (ch.Stop) return;
        if (Serve(false)) idle = false;
        if (ch.Stop) return;
        if (idle && WaitForEnd()) {
            ch.ProcessEnded = true;
            for (;;) {
                bool any = Serve(true);
                if (ch.Stop) return;
                any = Serve(false) || any;
                if (ch.Stop) return;
                if (!any) break;
            }
            HandOff([](TChildProcess& runner) { runner.ProcessTerminated(); });
            return;
        }
    }
}

// Peeks at one pipe; hands the read of what waits there to the runner's thread.
bool TPipeWatcher::Serve(bool standardOutput)
{
    const int fd = standardOutput ? channel_->StdOutRead.Get() : channel_->StdErrRead.Get();
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0) return false;
    HandOff([standardOutput, waiting](TChildProcess& runner) {
        runner.availableBytes_ = quint32(waiting);
        if (standardOutput)
            runner.ReadStdOut();
        else
            runner.ReadStdErr();
    });
    return true;
}

// Waits up to 100 ms for the child's end; new output ends the wait early.
bool TPipeWatcher::WaitForEnd()
{
    pollfd fds[3] = {{channel_->PidFd.Get(), POLLIN, 0},
                     {channel_->StdOutRead.Get(), POLLIN, 0},
                     {channel_->StdErrRead.Get(), POLLIN, 0}};
    if (::poll(fds, 3, 100) <= 0) return false;
    return (fds[0].revents & (POLLIN | POLLHUP)) != 0;
}

void TPipeWatcher::HandOff(std::function<void(TChildProcess&)> step)
{
    if (channel_->Stop) return;
    // The QThread object lives on the runner's thread, so the call runs there
    // and this thread waits until it has. A runner that has gone, or a stop,
    // turns the call into nothing.
    QMetaObject::invokeMethod(
        this,
        [this, channel = channel_, step = std::move(step)] {
            TChildProcess* runner = *channel->Owner;
            if (runner && !channel->Stop) runner->RunHandOff(this, channel, step);
        },
        Qt::BlockingQueuedConnection);
}

// ---------------------------------------------------------------------------
// Runner

TChildProcess::TChildProcess() : self_(std::make_shared<TChildProcess*>(this)) {}

TChildProcess::~TChildProcess()
{
    *self_ = nullptr;
    if (channel_) channel_->Stop = true;
    if (Active() && KillOnDestroy) {
        OnTerminated = nullptr;
        KillGroup();
    }
    ReleaseWatcher(std::move(watcher_));
    for (auto& watcher : retired_) ReleaseWatcher(std::move(watcher));
    if (!Active()) return;
    channel_->CloseAll();
    if (KillOnDestroy) {
        ReapChild();
    } else {
        // The child goes on by request; reap it whenever it ends.
        std::thread([pid = pid_] {
            int status;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }).detach();
    }
}

bool TChildProcess::ProcessEnded() const { return channel_ && channel_->ProcessEnded; }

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
    if (channel_) channel_->ProcessEnded = false;
    PruneRetired();

    auto channel = std::make_shared<TPipeChannel>();
    channel->Owner = self_;
    CreatePipe(channel->StdInRead, channel->StdInWrite, "STDIN");
    CreatePipe(channel->StdOutRead, channel->StdOutWrite, "STDOUT");
    CreatePipe(channel->StdErrRead, channel->StdErrWrite, "STDERR");

    // Only the three pipe ends reach the child: everything from 3 up is closed,
    // our own descriptors are close-on-exec besides.
    SpawnFileActions actions;
    const struct {
        int fd;
        int target;
        const char* name;
    } streams[] = {{channel->StdInRead.Get(), STDIN_FILENO, "STDIN"},
                   {channel->StdOutWrite.Get(), STDOUT_FILENO, "STDOUT"},
                   {channel->StdErrWrite.Get(), STDERR_FILENO, "STDERR"}};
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

    // The child's pidfd needs a descriptor once the child runs: short of one
    // then, the child would already have started on its output. One is kept free.
    UniqueFd reserved(::fcntl(channel->StdInRead.Get(), F_DUPFD_CLOEXEC, 0));
    if (!reserved) throw SystemError(QStringLiteral("Error creating process : "), errno);

    pid_t pid = 0;
    const int rc = application.isEmpty()
                       ? ::posix_spawnp(&pid, argv[0], &actions.actions, &attributes.attributes, argv.data(), environment)
                       : ::posix_spawn(&pid, argv[0], &actions.actions, &attributes.attributes, argv.data(), environment);
    if (rc != 0) throw SystemError(QStringLiteral("Error creating process : "), rc);

    reserved.Reset();
    channel->PidFd.Reset(int(::syscall(SYS_pidfd_open, pid, 0)));
    if (!channel->PidFd) {
        const int error = errno;
        ::kill(pid, SIGKILL);
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        throw SystemError(QStringLiteral("Error creating process : "), error);
    }
    ApplyPriority(pid, initialPriority_);

    pid_ = pid;
    exitStatus_ = 0;
    terminateCalled_ = false;
    channel_ = std::move(channel);
    watcher_ = std::make_unique<TPipeWatcher>(channel_);
    watcher_->start();
    // Under a limit on processes or threads the child may start and its watcher
    // not; nothing would ever notice the child's end.
    if (!watcher_->isRunning() && !watcher_->isFinished()) {
        channel_->Stop = true;
        KillGroup();
        ReapChild();
        channel_->CloseAll();
        watcher_.reset();
        pid_ = 0;
        // Qt keeps pthread_create's code to itself; want of resources is the only
        // reason it gives for the attributes Qt uses.
        const Exception error(QStringLiteral("Thread creation error: ") + QString::fromLocal8Bit(std::strerror(EAGAIN)));
        if (!OnError) throw error;
        const TErrorEvent call = OnError;
        call(*this, error);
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

void TChildProcess::RunHandOff(TPipeWatcher* watcher, const std::shared_ptr<TPipeChannel>& channel,
                             const std::function<void(TChildProcess&)>& step)
{
    handOffOwners_.push_back(watcher);
    std::optional<Exception> error;
    try {
        step(*this);
    } catch (const Exception& e) {
        error = e;
    } catch (const std::exception& e) {
        error.emplace(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        error.emplace(QStringLiteral("Unknown error"));
    }
    // A handler may have destroyed the runner. The watcher stays listed until its
    // hand-off is over: it cannot be joined before.
    if (*channel->Owner == nullptr) return;
    if (error) RecoverAfterError(channel, *error);
    if (*channel->Owner == nullptr) return;
    handOffOwners_.erase(std::find(handOffOwners_.rbegin(), handOffOwners_.rend(), watcher).base() - 1);
}

void TChildProcess::ReadStdOut()
{
    ReadPipe(channel_->StdOutRead.Get(), QStringLiteral("Error reading STDOUT pipe : "), OnData);
}

void TChildProcess::ReadStdErr()
{
    ReadPipe(channel_->StdErrRead.Get(), QStringLiteral("Error reading STDERR pipe : "), OnErrorData);
}

void TChildProcess::ReadPipe(int fd, const QString& errorText, const TDataEvent& handler)
{
    QByteArray buffer(qsizetype(availableBytes_), Qt::Uninitialized);
    ssize_t got;
    do got = ::read(fd, buffer.data(), size_t(buffer.size()));
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        const int error = errno;
        channel_->Stop = true;
        throw SystemError(errorText, error);
    }
    if (handler) {
        // The handler may replace itself or destroy the runner.
        const TDataEvent call = handler;
        call(*this, buffer.constData(), quint32(got));
    }
}

void TChildProcess::ProcessTerminated()
{
    channel_->Stop = true;
    ReapChild();
    channel_->CloseAll();
    RetireWatcher();
    PruneRetired();
    pid_ = 0;
    if (OnTerminated) {
        const TNotifyEvent call = OnTerminated;
        call(*this);
    }
}

void TChildProcess::RecoverAfterError(const std::shared_ptr<TPipeChannel>& channel, const Exception& error)
{
    channel->Stop = true;
    if (channel == channel_ && Active()) {
        KillGroup();
        ReapChild();
        channel_->CloseAll();
        RetireWatcher();
        pid_ = 0;
    }
    if (OnError) {
        const TErrorEvent call = OnError;
        call(*this, error);
    } else {
        qWarning("%s", error.what());
    }
}

void TChildProcess::RetireWatcher()
{
    if (watcher_) retired_.push_back(std::move(watcher_));
}

// Ends a stopped watcher. One that waits for a hand-off running right now cannot
// be joined: it ends as soon as that returns and then deletes itself.
void TChildProcess::ReleaseWatcher(std::unique_ptr<TPipeWatcher> watcher)
{
    if (!watcher) return;
    if (std::find(handOffOwners_.begin(), handOffOwners_.end(), watcher.get()) != handOffOwners_.end()) {
        TPipeWatcher* thread = watcher.release();
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        return;
    }
    // A hand-off it has queued is dropped, which releases the watcher.
    while (!watcher->wait(QDeadlineTimer(20)))
        QCoreApplication::removePostedEvents(watcher.get(), QEvent::MetaCall);
}

void TChildProcess::PruneRetired()
{
    for (auto it = retired_.begin(); it != retired_.end();) {
        if (std::find(handOffOwners_.begin(), handOffOwners_.end(), it->get()) != handOffOwners_.end()) {
            ++it;
            continue;
        }
        ReleaseWatcher(std::move(*it));
        it = retired_.erase(it);
    }
}
