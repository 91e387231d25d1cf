#pragma once
// What quillmere-batch says about each source, as a line or as JSON. One
// place decides the words: the result lines, the JSON objects and the exit
// status all read the same description of a result.

#include <QByteArray>
#include <QString>
#include <optional>

#include "conversion/ConversionObserver.h"

// A source's name as the user gave it (or its path under a folder given), as
// bytes: a name that is not UTF-8 is still printed as it is on disk.
struct TReportedSource {
    QByteArray Name;
    TSourceResult Result;
    // Why a source was refused before the engine saw it; empty: the result says.
    QString RefusalCode;
    QString RefusalText;   // and how the command line words it
    double Seconds = 0;            // from its start to its end
    qint64 DecodedLength = -1;     // 100-ns units; -1 unknown
    qint64 DeclaredLength = -1;    // the sound track's declared (or the source's probed) length; -1 unknown
    // A dry run's plan: "convert", "skip", "ask" or "fail", with Result as the
    // run would end (its MP3 path, or why not). Empty: the source has run.
    QString Planned;
    // One chapter's row of a source split by its chapters; Result is then the chapter's.
    std::optional<TChapterResult> Chapter;
};

struct TReason {
    QString Code;   // stable, for scripts: "exists", "failed"...; empty for a converted source
    QString Text;   // one line for a person
};

// The outcome as scripts read it: "converted", "failed", "skipped", "stopped"
// ("planned" for a dry run's plan).
QString OutcomeName(const TSourceResult& result);
// Why the source did not become an MP3.
TReason ReasonOf(const TReportedSource& source);

// Whether the bytes are valid UTF-8 throughout.
bool IsUtf8(const QByteArray& bytes);

// A name as it stands in a line: a backslash is doubled, a line feed is \n,
// every other control character and every byte that is not part of valid
// UTF-8 is \xNN. Anything else is the name's own UTF-8. `printf '%b'` turns
// it back into the name's bytes.
QByteArray EscapeName(const QByteArray& name);
QByteArray EscapeName(const QString& name);

// One line for a person: Windows line breaks become blanks, then EscapeName.
QString OneLine(const QString& text);

// The line for standard output ("SOURCE -> MP3"), empty for a source that was
// not converted; the line for standard error ("SOURCE: failed: REASON"...),
// empty for a converted one. A plan speaks the same way: "SOURCE -> MP3" for
// a source that would be converted, "SOURCE: would fail: REASON"... for the
// others. Without the line feed.
QByteArray ResultLine(const TReportedSource& source);
QByteArray ProblemLine(const TReportedSource& source);

// One JSON object, compact, without the line feed.
QByteArray ResultJson(const TReportedSource& source);

struct TRunTotals {
    int Converted = 0, Failed = 0, Skipped = 0, Stopped = 0, NotStarted = 0;
    int Planned = 0;   // a dry run's sources; those that would fail count as failed too
    int ExitStatus = 0;
};
QByteArray SummaryJson(const TRunTotals& totals);
