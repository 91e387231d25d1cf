#pragma once
// Runs one console program at a time with its standard streams on pipes, and
// delivers everything the program writes, and its end, on the event loop of the
// thread that created the runner (the user-interface thread). No thread of its
// own: socket notifiers on the pipes and on the child's pidfd wake that loop.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

#include "core/CommandLine.h"
#include "core/Exception.h"

// How much of the processor the encoder may take; each maps to a nice value
// (or the idle class) when the child starts.
enum : quint8 { ppDefault = 0, ppIdle = 1, ppNormal = 2, ppHigh = 3, ppRealtime = 4 };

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
    // What the last look at a pipe found waiting; the size of the read that follows.
    quint32 AvailableBytes() const { return availableBytes_; }
    // Set as soon as the child's end is seen, before what it left in the pipes
    // is delivered; cleared by Execute.
    bool ProcessEnded() const { return processEnded_; }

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
    // A failed read or an error escaping a handler: the child has been killed
    // and reaped and the runner is idle again; no OnTerminated follows.
    TErrorEvent OnError;

    // Starts the child. Everything that can fail here (no pipe, process,
    // descriptor or memory to be had) raises an Exception carrying the
    // system's code, and leaves nothing behind.
    void Execute();
    // Kills the child and everything it started (its process group), so that no
    // helper of the encoder outlives a stop. The exit code is not used: the
    // child dies of SIGKILL.
    void Terminate(int exitCode);

    // Waits up to the timeout for the child's end without running an event
    // loop. Nothing is held back: what the child writes meanwhile is delivered
    // to OnData and OnErrorData from within this call, as the event loop would
    // have, and so is its end (OnTerminated). True when the child this call
    // waited for has ended and been handled, or none was running; false when
    // the time ran out first.
    bool WaitForExit(std::chrono::milliseconds timeout);

private:
    struct TRun;
    class TRunWatch;
    enum TStream { StdOut, StdErr };

    void PipeReadable(TStream stream);
    void ChildEnded();
    // Reads what waits in the pipe and hands it to its handler; the count read.
    quint32 ServePipe(TStream stream);
    bool PipeClosed(TStream stream) const;
    void ProcessTerminated();
    void RecoverAfterError(const TRunWatch& watch, const Exception& error);
    void KillGroup();
    void ReapChild();
    void LeaveChildRunning() noexcept;

    quint32 availableBytes_ = 0;
    pid_t pid_ = 0;
    int exitStatus_ = 0;
    bool terminateCalled_ = false;
    bool processEnded_ = false;
    QString commandLine_;
    std::optional<QStringList> arguments_;   // set: used instead of splitting commandLine_
    bool defaultErrorMode_ = false;
    quint8 initialPriority_ = ppDefault;

    std::unique_ptr<TRun> run_;   // the running child's pipes, pidfd and notifiers
    quint64 runNumber_ = 0;       // counts started children, so a handler's caller sees a new run
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);  // expires with the runner
};
