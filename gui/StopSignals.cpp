/*
 * Turns SIGINT, SIGTERM and SIGHUP into a Qt signal through a pipe. The handler writes the signal
 * number as one byte to the non-blocking write end, and a QSocketNotifier on the read end calls
 * Take, which emits Received for each byte. The pipe is static, so only the first instance sets it
 * up. The destructor restores the default actions and closes the pipe.
 */
#include "gui/StopSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

// Read end, write end; the write end is all the handler touches.
int signalPipe[2] = {-1, -1};

extern "C" void WriteSignalToPipe(int signo)
{
    // errno is restored because the handler can interrupt code that is about to read it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    // A full pipe already holds a stop: dropping this one loses nothing.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TStopSignals::TStopSignals(QObject* parent) : QObject(parent)
{
    // When the pipe already exists, a second instance installs nothing and watches nothing.
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction inherited {};
        // A signal that was inherited as ignored, as under nohup, stays ignored.
        if (sigaction(signo, nullptr, &inherited) != 0 || inherited.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = WriteSignalToPipe;
        // SA_RESTART makes system calls interrupted by these signals restart instead of failing
        // with EINTR.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        if (sigaction(signo, &action, nullptr) == 0) handled_ << signo;
    }
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TStopSignals::Take);
}

TStopSignals::~TStopSignals()
{
    if (!notifier_) return;
    for (const int signo : std::as_const(handled_)) ::signal(signo, SIG_DFL);
    delete notifier_;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    // Resetting the descriptors lets a later instance make a new pipe.
    signalPipe[0] = signalPipe[1] = -1;
}

void TStopSignals::Take()
{
    // The loop drains every pending byte. Once the pipe is empty, the non-blocking read fails and
    // the loop ends.
    unsigned char byte = 0;
    while (::read(signalPipe[0], &byte, 1) == 1) Q_EMIT Received(int(byte));
}
