#pragma once
// SIGTERM (as at logout), SIGINT and SIGHUP reach the window's event loop as a
// Qt signal, so that a batch can stop and clean up as "&Stop" does. The
// handler only writes the signal's number to a pipe the loop watches; no
// thread's signal mask changes, so what the window starts (a browser for
// Help) gets these signals as usual.

#include <QObject>

class QSocketNotifier;

class TStopSignals : public QObject {
    Q_OBJECT
public:
    // One at a time. Under nohup SIGHUP stays ignored.
    explicit TStopSignals(QObject* parent = nullptr);
    // The signals get their default actions back.
    ~TStopSignals() override;
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // False when the pipe could not be made: the signals then end the program as before.
    bool IsWatching() const { return notifier_ != nullptr; }

Q_SIGNALS:
    void Received(int signo);

private:
    void Take();

    QSocketNotifier* notifier_ = nullptr;
    QList<int> handled_;
};
