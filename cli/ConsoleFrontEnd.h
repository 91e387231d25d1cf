#pragma once
// The pieces of the command-line program: result lines and JSON on standard
// output, failures, skips, notices and progress on standard error, and
// answers to the overwrite question from the command line (or the user at
// the terminal).

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "cli/ResultReport.h"
#include "core/MessageDialog.h"
#include "conversion/BatchProgress.h"
#include "conversion/ConversionObserver.h"
#include "conversion/OutputPlanner.h"
#include "settings/SettingsStore.h"

class TExtractionGraph;
class TEncodeJob;
class TConversionDriver;

enum class TOverwritePolicy { Ask, Yes, No };
// --overwrite yes or no as the planner's answer for every name; none: ask.
std::optional<bool> PresetAnswer(TOverwritePolicy policy);

// Messages the engine shows go nowhere on their own: what concerns a source
// reaches its result through the observer. The presenter keeps the texts
// for the files that never became sources, and answers with the default button.
class TConsolePresenter final : public IMessagePresenter {
public:
    TAnswer Show(const TMessage& message) override;
    // The texts shown since the last call.
    QStringList TakeMessages();

private:
    QStringList messages_;
};

// What standard output carries.
enum class TResultFormat {
    Lines,   // "SOURCE -> MP3" per converted source
    Json,    // one object per source, then a summary object
    Print0,  // the converted sources' MP3 paths, each ended by a NUL
};

struct TConsoleOptions {
    TResultFormat Format = TResultFormat::Lines;
    TOverwritePolicy Overwrite = TOverwritePolicy::No;
    bool Quiet = false;      // standard error: failures only
    bool Verbose = false;    // standard error: the WAV file and the encoder's arguments too
    bool Progress = false;   // a progress line on standard error
    bool DryRun = false;     // sources are told as their plan; nothing runs
};

class TConsoleObserver final : public TConversionObserver {
public:
    explicit TConsoleObserver(const TConsoleOptions& options);

    // The name a source of the list is reported by, and its probed length.
    void NameSource(int index, const QByteArray& name, qint64 probedLength);
    // A source that never reached the engine.
    void Refuse(const QByteArray& name, const QString& code, const QString& text);
    // What a run would do with the source of the list, given its plan; true
    // when it would keep the MP3 that stands there (its name comes free again).
    bool ReportPlan(int index, const TOutputPlanner::TPlan& plan);
    // The same for a source split by its chapters: a row per chapter's plan.
    void ReportChapterPlans(int index, const QList<TOutputPlanner::TPlan>& plans, const TChapterList& chapters);
    // The encoder as the verbose lines name it.
    void SetEncoderPath(const QString& path) { encoderPath_ = path; }

    void CurrentSourceChanged(const QString& path) override;
    void ProgressChanged(int perMille) override;
    void RemainingTimeChanged(const QString& text) override;
    void SourceStarted(int index, const QString& sourcePath) override;
    void SourceEncoding(int index, const QString& wavPath, const QString& mp3Path, const QStringList& encoderOptions) override;
    void SourceEnded(int index, const TSourceResult& result) override;
    void BatchEnded(const TBatchSummary& summary) override;
    // Answered from the terminal ("all" there needs no confirmation), or No when nobody can be asked.
    void OverwriteAsked(const TOverwriteQuestion& question) override;
    // The source's result says what went wrong: nothing to wait for.
    void FailureReported(const TFailureNotice& notice) override;

    // The driver the answers go back to.
    TConversionDriver* Driver = nullptr;

    // A notice on standard error (not with --quiet).
    void Notice(const QString& text);
    // A line of --verbose on standard error.
    void Detail(const QByteArray& line);

    // Readable when an interrupt has come: the overwrite question stops waiting.
    int InterruptFd = -1;
    // Standard output or error has no reader any more.
    std::function<void()> OnOutputClosed;
    // Called once the batch is over.
    std::function<void(const TBatchSummary&)> OnBatchEnded;
    // Clears the progress line so other output starts at the left margin.
    void ClearProgress();

    // What became of the sources reported so far.
    const TRunTotals& Totals() const { return totals_; }
    bool AnyFailed() const { return totals_.Failed > 0; }
    // The closing summary (--json), with the sources never reached and the exit status.
    void Finish(int sourcesListed, int exitStatus);

private:
    void Report(const TReportedSource& source);
    // Its lines or JSON object, and the line about a problem.
    void Print(const TReportedSource& source);
    void Out(const QByteArray& bytes);
    void Err(const QByteArray& bytes);
    void Draw();
    TOverwriteAnswer AskAtTerminal(const QString& mp3Path);

    TConsoleOptions options_;
    QString encoderPath_;
    bool drawn_ = false;
    bool closed_ = false;
    int perMille_ = 0;
    QString remaining_, file_;
    TRunTotals totals_;
    int reported_ = 0;   // sources of the list reported
    struct TTracked {
        QByteArray Name;
        qint64 Probed = 0;
        QElapsedTimer Clock;
    };
    QHash<int, TTracked> sources_;
};
