#pragma once
// Helpers shared by the encode tests.

#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <sys/types.h>
#include <sys/wait.h>

#include "core/ProgressView.h"

// Records what the engine shows.
class RecordingView final : public IProgressView {
public:
    void SetCurrentFileName(const QString& path) override { FileName = path; }
    int ProgressFrameWidth() const override { return 625; }
    void SetProgressPanel(int width, const QString& caption) override
    {
        Widths << width;
        Captions << caption;
    }
    void SetRemainingTime(const QString& text) override { Remaining << text; }

    QString FileName;
    QList<int> Widths;
    QStringList Captions;
    QStringList Remaining;
};

inline QString FakeChild() { return QStringLiteral(FAKE_CHILD); }
inline QString EncodeFixture(const QString& name) { return QStringLiteral(ENCODE_FIXTURES "/") + name; }

inline int CountEntries(const QString& folder)
{
    return int(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}
inline int OpenDescriptorCount() { return CountEntries(QStringLiteral("/proc/self/fd")); }
inline int ThreadCount() { return CountEntries(QStringLiteral("/proc/self/task")); }

// The state letter of a process ('R', 'S', 'Z'...), 0 when there is none.
inline char ProcessState(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() ? text[close + 2] : 0;
}

// A child of ours that has been reaped: no zombie is left.
inline bool Reaped(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; }

int RunRedirectTests(int argc, char** argv);
int RunParserTests(int argc, char** argv);
int RunEncodeJobTests(int argc, char** argv);
