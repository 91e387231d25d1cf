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

#include "conversion/BatchProgress.h"
#include "encode/EncoderOutputParser.h"

// The parser's percentages as the batch display shows them: caption, bar
// width in a 625-pixel frame, and the remaining time when there is one.
struct ParserDisplay {
    ParserDisplay(qint64 total, qint64 done, qint64 current, TClock::time_point start)
    {
        Progress.Start(total, start);
        Progress.SetDone(done);
        Parser.OnPercentage = [this, current](int percentage) {
            Progress.InFlight(0, TBatchProgress::EncodingWeight(current, percentage), true, Now());
            Captions << ProgressCaption(Progress.PerMille());
            Widths << ProgressFillWidth(625, Progress.PerMille());
            if (const QString r = Progress.Remaining(); !r.isEmpty()) Remaining << r;
        };
    }
    TEncoderOutputParser Parser;
    TBatchProgress Progress;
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

int RunChildProcessTests(int argc, char** argv);
int RunParserTests(int argc, char** argv);
int RunEncodeJobTests(int argc, char** argv);
