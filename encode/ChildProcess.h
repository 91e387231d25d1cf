#pragma once
// Runs one console program at a time with its standard streams on pipes, and
// delivers everything the program writes, and its end, on the thread that
// created the runner (the user-interface thread).

#include <QString>
#include <QStringList>
#include <QThread>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

#include "core/CommandLine.h"
#include "core/Exception.h"

// How much of the processor the encoder may take; each maps to a nice value
// (or the idle class) when the child starts.
enum : quint8 { ppDefault = 0, ppIdle = 1, ppNormal = 2, ppHigh = 3, ppRealtime = 4 };

class TChildProcess;
struct TPipeChannel;

// Watches the pipes and the end of one child; created per child by TChildProcess.
// Every read and the end are handed to the runner's thread, and the watcher waits
// until each has run there.
class TPipeWatcher final : public QThread {
    Q_OBJECT
public:
    explicit TPipeWatcher(std::shared_ptr<TPipeChannel> channel);
    ~TPipeWatcher() override;

protected:
    void run() override;

private:
    bool Serve(bool standardOutput);
    bool WaitForEnd();
    void HandOff(std::function<void(TChildProcess&)> step);

    std::shared_ptr<TPipeChannel> channel_;
};

class TChildProcess {
public:
    // Handlers run on the runner's thread. The buffer is valid only during the call.
    using TDataEvent = std::function<void(TChildProcess& sender, const char* buffer, quint32 count)>;
    using TNotifyEvent = std::function<void(TChildProcess& sender)>;
    using TErrorEvent = std::function<void(TChildProcess& sender, const Exception& error)>;

    TChildProcess();
    virtual ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // True from a successful Execute until the end of the child has been handled.
    bool Active() const { return pid_ != 0; }
    pid_t ProcessId() const { return pid_; }
    quint32 AvailableBytes() const { return availableBytes_; }
    // Set by the watcher as soon as it sees the child ended; cleared by Execute.
    bool ProcessEnded() const;

    // Of the last child that ended: its wait status (see waitpid), and whether
    // Terminate was called for it.
    int ExitStatus() const { return exitStatus_; }
    bool TerminateCalled() const { return terminateCalled_; }

    // The line the child is started from, ApplicationName first when it is set:
    // what a message about the child shows.
    QString CommandLine() const;
    // Split as SplitCommandLine does when the child starts; no shell reads it.
    void SetCommandLine(const QString& value);
    // The argument vector itself, program first, taken as it is; the command
    // line reads as its arguments quoted.
    void SetArguments(const QStringList& arguments);
    // Stored only: nothing here changes how a child reports a crash.
    bool DefaultErrorMode() const { return defaultErrorMode_; }
    void SetDefaultErrorMode(bool value);
    quint8 InitialPriority() const { return initialPriority_; }
    void SetInitialPriority(quint8 value);

    QString ApplicationName;    // program to start; empty: the first word of the command line
    QString CurrentDirectory;   // empty: the child inherits ours
    std::optional<QStringList> Environment;  // "NAME=value" entries; unset: the child inherits ours
    bool KillOnDestroy = false;

    TDataEvent OnData;
    TDataEvent OnErrorData;
    TNotifyEvent OnTerminated;
    // A failed read, an error escaping a handler, or a watcher thread that could
    // not start (raised from within Execute): the child has been killed and
    // reaped and the runner is idle again; no OnTerminated follows. Without a
    // handler, Execute raises the watcher's error itself.
    TErrorEvent OnError;

    void Execute();
    // Kills the child and everything it started (its process group), so that no
    // helper of the encoder outlives a stop. The exit code is not used: the
    // child dies of SIGKILL.
    void Terminate(int exitCode);

private:
    friend class TPipeWatcher;

    void RunHandOff(TPipeWatcher* watcher, const std::shared_ptr<TPipeChannel>& channel,
                    const std::function<void(TChildProcess&)>& step);
    void ReadStdOut();
    void ReadStdErr();
    void ReadPipe(int fd, const QString& errorText, const TDataEvent& handler);
    void ProcessTerminated();
    void RecoverAfterError(const std::shared_ptr<TPipeChannel>& channel, const Exception& error);
    void KillGroup();
    void ReapChild();
    void RetireWatcher();
    void ReleaseWatcher(std::unique_ptr<TPipeWatcher> watcher);
    void PruneRetired();

    quint32 availableBytes_ = 0;
    pid_t pid_ = 0;
    int exitStatus_ = 0;
    bool terminateCalled_ = false;
    QString commandLine_;
    std::optional<QStringList> arguments_;   // set: used instead of splitting commandLine_
    bool defaultErrorMode_ = false;
    quint8 initialPriority_ = ppDefault;

    std::shared_ptr<TChildProcess*> self_;  // cleared on destruction; hand-offs check it
    std::shared_ptr<TPipeChannel> channel_;
    std::unique_ptr<TPipeWatcher> watcher_;
    std::vector<std::unique_ptr<TPipeWatcher>> retired_;
    std::vector<TPipeWatcher*> handOffOwners_;  // watchers whose hand-off is running now
};
