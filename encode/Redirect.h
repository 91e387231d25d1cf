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

#include "ui/Exception.h"

// Splits a command line into arguments by the Windows rules: blanks and tabs
// separate, double quotes group, 2n backslashes before a quote give n backslashes
// and the quote groups, 2n+1 give n backslashes and a literal quote, other
// backslashes are literal; a doubled quote inside a group is a literal quote.
// The program name follows the same rules as the arguments.
QStringList SplitCommandLine(const QString& commandLine);

// The argument in double quotes, escaped so that SplitCommandLine gives it back unchanged.
QString QuoteArgument(const QString& argument);

// InitialPriority values.
enum : quint8 { ppDefault = 0, ppIdle = 1, ppNormal = 2, ppHigh = 3, ppRealtime = 4 };

class TRedirector;
struct TRedirectorChannel;

// Watches the pipes and the end of one child; created per child by TRedirector.
// Every read and the end are handed to the runner's thread, and the watcher waits
// until each has run there.
class TRedirectorThread final : public QThread {
    Q_OBJECT
public:
    explicit TRedirectorThread(std::shared_ptr<TRedirectorChannel> channel);
    ~TRedirectorThread() override;

protected:
    void run() override;

private:
    bool Serve(bool standardOutput);
    bool WaitForEnd();
    void HandOff(std::function<void(TRedirector&)> step);

    std::shared_ptr<TRedirectorChannel> channel_;
};

class TRedirector {
public:
    // Handlers run on the runner's thread. The buffer is valid only during the call.
    using TDataEvent = std::function<void(TRedirector& sender, const char* buffer, quint32 count)>;
    using TNotifyEvent = std::function<void(TRedirector& sender)>;
    using TErrorEvent = std::function<void(TRedirector& sender, const Exception& error)>;

    TRedirector();
    virtual ~TRedirector();
    TRedirector(const TRedirector&) = delete;
    TRedirector& operator=(const TRedirector&) = delete;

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

    // ApplicationName, a blank and the arguments when ApplicationName is set.
    QString CommandLine() const;
    void SetCommandLine(const QString& value);
    // Kept for the callers that set it; a POSIX child has no error mode to choose.
    bool DefaultErrorMode() const { return defaultErrorMode_; }
    void SetDefaultErrorMode(bool value);
    quint8 InitialPriority() const { return initialPriority_; }
    void SetInitialPriority(quint8 value);

    QString ApplicationName;    // program to start; empty: the first word of the command line
    QString CurrentDirectory;   // empty: the child inherits ours
    std::optional<QStringList> Environment;  // "NAME=value" entries; unset: the child inherits ours
    bool KillOnDestroy = false;
    quint16 ShowWindowState = 0;  // no windows here; kept for the callers that set it

    TDataEvent OnData;
    TDataEvent OnErrorData;
    TNotifyEvent OnTerminated;
    // A failed read, an error escaping a handler, or a watcher thread that could
    // not start (raised from within Execute): the child has been killed and
    // reaped and the runner is idle again; no OnTerminated follows. Without a
    // handler, Execute raises the watcher's error itself.
    TErrorEvent OnError;

    void Execute();
    // Kills the child and everything it started (its process group). The exit code
    // cannot be chosen on POSIX: the child dies of SIGKILL.
    void Terminate(int exitCode);

private:
    friend class TRedirectorThread;

    void RunHandOff(TRedirectorThread* watcher, const std::shared_ptr<TRedirectorChannel>& channel,
                    const std::function<void(TRedirector&)>& step);
    void ReadStdOut();
    void ReadStdErr();
    void ReadPipe(int fd, const QString& errorText, const TDataEvent& handler);
    void ProcessTerminated();
    void RecoverAfterError(const std::shared_ptr<TRedirectorChannel>& channel, const Exception& error);
    void KillGroup();
    void ReapChild();
    void RetireWatcher();
    void ReleaseWatcher(std::unique_ptr<TRedirectorThread> watcher);
    void PruneRetired();

    quint32 availableBytes_ = 0;
    pid_t pid_ = 0;
    int exitStatus_ = 0;
    bool terminateCalled_ = false;
    QString commandLine_;
    bool defaultErrorMode_ = false;
    quint8 initialPriority_ = ppDefault;

    std::shared_ptr<TRedirector*> self_;  // cleared on destruction; hand-offs check it
    std::shared_ptr<TRedirectorChannel> channel_;
    std::unique_ptr<TRedirectorThread> watcher_;
    std::vector<std::unique_ptr<TRedirectorThread>> retired_;
    std::vector<TRedirectorThread*> handOffOwners_;  // watchers whose hand-off is running now
};
