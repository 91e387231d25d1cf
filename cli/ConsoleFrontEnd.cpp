/*
 * Turns the conversion engine's callbacks into command-line output: result rows (lines, JSON
 * objects or NUL-ended MP3 paths) go to standard output through Print, and problems, verbose
 * details and a redrawn progress bar go to standard error. A source is tracked by its list index
 * in sources_, from NameSource or SourceStarted until ReportPlan, ReportChapterPlans or
 * SourceEnded takes it out and counts it in reported_. Report keeps running totals, and Finish
 * turns them into the JSON summary, counting sources never reported as not started. Overwrite
 * questions are read from the terminal, and the wait ends when the interrupt descriptor becomes
 * readable. Out and Err clear the progress line before they write.
 */
#include "cli/ConsoleFrontEnd.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "conversion/AudioTrack.h"
#include "conversion/Driver.h"
#include "core/FileQueries.h"
#include "core/SourceEntry.h"
#include "encode/EncodeJob.h"
#include "extract/ContainerHeader.h"
#include "extract/ExtractionGraph.h"

namespace {

// One line from standard input, read unbuffered; false at its end, on an
// error, or when the interrupt descriptor becomes readable (the interrupt is
// left there for the event loop).
bool ReadAnswer(int interruptFd, QByteArray* line)
{
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {interruptFd, POLLIN, 0}};
        // The wait has no timeout; with a negative interruptFd only standard input is watched.
        if (::poll(fds, interruptFd >= 0 ? 2 : 1, -1) < 0) {
            // A signal that interrupts poll retries the wait instead of ending the answer.
            if (errno == EINTR) continue;
            return false;
        }
        // This is checked before reading, so an interrupt wins even when input is also waiting;
        // the descriptor is not read.
        if (interruptFd >= 0 && (fds[1].revents & POLLIN)) return false;
        char c = 0;
        // Reading a single byte leaves everything after the newline in the descriptor for the next
        // question.
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // At end of input or on a read error, a partial line still counts: "y" then end of input
        // returns true, while an empty line returns false.
        if (n <= 0) return !line->isEmpty();
        if (c == '\n') return true;
        *line += c;
    }
}

// An argument as a shell would take it back.
QString Quoted(const QString& argument)
{
    // Only a non-empty argument made wholly of letters, digits and "-_./=:+,%@" stays bare: "-V2"
    // is unchanged, "my file.wav" is quoted, and an empty argument becomes ''.
    if (!argument.isEmpty() && std::all_of(argument.begin(), argument.end(), [](QChar c) {
            return c.isLetterOrNumber() || QStringLiteral("-_./=:+,%@").contains(c);
        }))
        return argument;
    QString quoted = argument;
    // Each quote closes the quoting, adds an escaped quote and reopens it, so "it's" becomes
    // 'it'\''s'.
    quoted.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

QStringList TConsolePresenter::TakeMessages()
{
    QStringList taken;
    // Swapping hands over the texts and leaves messages_ empty for the next call.
    taken.swap(messages_);
    return taken;
}

TAnswer TConsolePresenter::Show(const TMessage& message)
{
    messages_ << message.Text;
    // Each text is kept and answered with its default button, so nothing waits for a user.
    return DefaultAnswer(message);
}

TConsoleObserver::TConsoleObserver(const TConsoleOptions& options)
    : options_(options)
{
    // Quiet wins over progress, so no bar is drawn with --quiet.
    if (options_.Quiet) options_.Progress = false;
}

void TConsoleObserver::Out(const QByteArray& bytes)
{
    if (closed_) return;
    ClearProgress();
    // A failed write sets closed_, which silences all later results, so OnOutputClosed runs at
    // most once.
    if (WriteAll(STDOUT_FILENO, bytes)) return;
    // Nobody reads our results any more: the run stops as at an interrupt.
    closed_ = true;
    if (OnOutputClosed) OnOutputClosed();
}

void TConsoleObserver::Err(const QByteArray& bytes)
{
    ClearProgress();
    // A closed standard error is noticed by its SIGPIPE; the results still go on.
    WriteAll(STDERR_FILENO, bytes);
}

void TConsoleObserver::Notice(const QString& text)
{
    if (!options_.Quiet) Err(OneLine(text).toUtf8() + '\n');
}

void TConsoleObserver::Detail(const QByteArray& line)
{
    if (options_.Verbose) Err(line + '\n');
}

void TConsoleObserver::NameSource(int index, const QByteArray& name, qint64 probedLength)
{
    TTracked& tracked = sources_[index];
    tracked.Name = name;
    tracked.Probed = probedLength;
}

void TConsoleObserver::Refuse(const QByteArray& name, const QString& code, const QString& text)
{
    TReportedSource source;
    source.Name = name;
    source.RefusalCode = code;
    source.Result.Outcome = TSourceResult::TOutcome::Failed;
    source.RefusalText = text;
    // A dry-run refusal passes through Report as a planned row, so it counts as both planned and
    // failed.
    if (options_.DryRun) source.Planned = QStringLiteral("fail");
    Report(source);
}

namespace {

// The plan as a dry run reports it; true when it keeps the MP3 that stands there.
bool FillPlanned(TReportedSource& source, const TOutputPlanner::TPlan& plan)
{
    using O = TSourceResult::TOutcome;
    source.Result.Mp3Path = plan.Mp3Path;
    source.Result.ExistingMp3Incomplete = plan.Incomplete;
    bool kept = false;
    // A failure outranks the step, and the MP3 path is cleared so the row names no output.
    if (plan.Failure) {
        source.Planned = QStringLiteral("fail");
        source.Result.Outcome = O::Failed;
        source.Result.Failure = plan.Failure;
        source.Result.Mp3Path.clear();
    } else if (plan.Step == TOutputPlanner::TStep::Write || plan.Step == TOutputPlanner::TStep::Replace) {
        source.Planned = QStringLiteral("convert");
        source.Result.Outcome = O::Converted;
    } else {
        // A dry run asks nobody: the answer at the terminal is still open.
        source.Planned = plan.Step == TOutputPlanner::TStep::Ask ? QStringLiteral("ask") : QStringLiteral("skip");
        source.Result.Outcome = O::Skipped;
        // Only Keep returns true; Ask also reports a skip but frees no name.
        kept = plan.Step == TOutputPlanner::TStep::Keep;
    }
    return kept;
}

} // namespace

bool TConsoleObserver::ReportPlan(int index, const TOutputPlanner::TPlan& plan)
{
    // take removes the entry, so the index is reported once; an unknown index gives an empty name.
    const TTracked tracked = sources_.take(index);
    TReportedSource source;
    source.Name = tracked.Name;
    // A probed length of zero or less is reported as -1.
    source.DeclaredLength = tracked.Probed > 0 ? tracked.Probed : -1;
    const bool kept = FillPlanned(source, plan);
    ++reported_;
    Report(source);
    return kept;
}

void TConsoleObserver::ReportChapterPlans(int index, const QList<TOutputPlanner::TPlan>& plans, const TChapterList& chapters)
{
    const TTracked tracked = sources_.take(index);
    // Rows go straight to Print, bypassing Report: three chapter plans with one failing add 1 to
    // Planned, 1 to Failed and print three rows.
    ++reported_;
    ++totals_.Planned;
    bool failed = false;
    for (qsizetype i = 0; i < plans.size(); ++i) {
        TReportedSource row;
        row.Name = tracked.Name;
        row.DeclaredLength = tracked.Probed > 0 ? tracked.Probed : -1;
        FillPlanned(row, plans[i]);
        failed = failed || plans[i].Failure;
        TChapterResult chapter;
        chapter.Number = int(i + 1);
        chapter.Count = int(plans.size());
        // When chapters is shorter than plans, the extra rows keep a default title and times.
        if (i < chapters.size()) {
            chapter.Title = chapters[i].Title;
            chapter.Start = chapters[i].Start;
            chapter.End = chapters[i].End;
        }
        row.Chapter = chapter;
        if (row.Result.ExistingMp3Incomplete)
            Detail(EscapeName(row.Name) + ": existing MP3 incomplete: " + EscapeName(row.Result.Mp3Path));
        Print(row);
    }
    if (failed) ++totals_.Failed;
}

void TConsoleObserver::SourceEncoding(int index, const QString& wavPath, const QString&, const QStringList& encoderOptions)
{
    if (!options_.Verbose) return;
    // operator[] inserts an empty entry for an unknown index, so its name prints empty.
    const TTracked& tracked = sources_[index];
    // The encoder path, its options and the WAV path are each quoted as a shell would take them; "
    // MP3" is appended after the joined command.
    QStringList command{encoderPath_};
    command << encoderOptions << wavPath;
    for (QString& argument : command) argument = Quoted(argument);
    Detail(EscapeName(tracked.Name) + ": WAV file: " + EscapeName(wavPath));
    Detail(EscapeName(tracked.Name) + ": encoder: " + EscapeName(command.join(QLatin1Char(' '))) + " MP3");
}

std::optional<bool> PresetAnswer(TOverwritePolicy policy)
{
    switch (policy) {
    case TOverwritePolicy::Yes: return true;
    case TOverwritePolicy::No: return false;
    case TOverwritePolicy::Ask: break;
    }
    return std::nullopt;
}

void TConsoleObserver::OverwriteAsked(const TOverwriteQuestion& question)
{
    // This blocks until a line arrives, input ends or an interrupt comes; the answer goes back
    // only when a driver is set.
    const TOverwriteAnswer answer = AskAtTerminal(question.Mp3Path);
    if (Driver) Driver->AnswerOverwrite(question.Id, answer);
}

void TConsoleObserver::FailureReported(const TFailureNotice& notice)
{
    // Acknowledged at once, because the failure reaches the output through the source's result.
    if (Driver) Driver->AcknowledgeFailure(notice.Id);
}

TOverwriteAnswer TConsoleObserver::AskAtTerminal(const QString& mp3Path)
{
    // --overwrite yes or no never comes here: the planner answers for it.
    if (!isatty(STDIN_FILENO)) return TOverwriteAnswer::No;
    // Any reply other than the five letters (case and surrounding spaces ignored) asks again.
    for (;;) {
        Err(OneLine(OverwriteQuestion(mp3Path).Text).toUtf8() + " [y/n/a/o/c] ");
        QByteArray line;
        // End of input or an interrupt counts as No, keeping the MP3 that stands there.
        if (!ReadAnswer(InterruptFd, &line)) return TOverwriteAnswer::No;
        const QString reply = QString::fromLocal8Bit(line).trimmed().toLower();
        if (reply == QLatin1String("y")) return TOverwriteAnswer::Yes;
        if (reply == QLatin1String("n")) return TOverwriteAnswer::No;
        if (reply == QLatin1String("a")) return TOverwriteAnswer::YesToAll;
        if (reply == QLatin1String("o")) return TOverwriteAnswer::NoToAll;
        if (reply == QLatin1String("c")) return TOverwriteAnswer::Cancel;
    }
}

void TConsoleObserver::SourceStarted(int index, const QString& sourcePath)
{
    TTracked& tracked = sources_[index];
    tracked.Clock.start();
    // A name set by NameSource is kept; otherwise the source's absolute path is used.
    if (tracked.Name.isEmpty()) tracked.Name = QFileInfo(sourcePath).absoluteFilePath().toUtf8();
}

void TConsoleObserver::SourceEnded(int index, const TSourceResult& result)
{
    TTracked tracked = sources_.take(index);
    TReportedSource source;
    source.Name = tracked.Name.isEmpty() ? result.SourcePath.toUtf8() : tracked.Name;
    source.Result = result;
    // A source that ended without SourceStarted has an invalid clock and reports 0 seconds.
    source.Seconds = tracked.Clock.isValid() ? double(tracked.Clock.elapsed()) / 1000 : 0;
    source.DecodedLength = result.DecodedLength;
    // The engine's expected length is preferred, then the probed length, else -1.
    source.DeclaredLength = result.ExpectedLength > 0 ? result.ExpectedLength : tracked.Probed > 0 ? tracked.Probed : -1;
    if (result.AudioTrack) Detail(EscapeName(source.Name) + ": audio track: " + AudioStreamMenuText(*result.AudioTrack).toUtf8());
    if (result.TrailingBytes > 0)
        Detail(EscapeName(source.Name) + ": trailing data ignored (" + QByteArray::number(result.TrailingBytes) + " bytes)");
    ++reported_;
    Report(source);
}

void TConsoleObserver::Report(const TReportedSource& source)
{
    using O = TSourceResult::TOutcome;
    // Said of a plan too: why an MP3 that stands there is converted again.
    if (source.Result.ExistingMp3Incomplete)
        Detail(EscapeName(source.Name) + ": existing MP3 incomplete: " + EscapeName(source.Result.Mp3Path));
    // A non-empty Planned marks a dry-run row; other rows are counted by outcome, with Halted
    // counted as a failure.
    if (!source.Planned.isEmpty()) {
        ++totals_.Planned;
        if (source.Result.Outcome == O::Failed) ++totals_.Failed;
    } else {
        switch (source.Result.Outcome) {
        case O::Converted: ++totals_.Converted; break;
        case O::Skipped: ++totals_.Skipped; break;
        case O::Stopped: ++totals_.Stopped; break;
        case O::Failed:
        case O::Halted: ++totals_.Failed; break;
        }
    }
    if (source.Result.Chapters.isEmpty()) return Print(source);
    // A source split by its chapters: a row for each chapter.
    for (const TChapterResult& chapter : source.Result.Chapters) {
        // Each row copies the source and takes its outcome, path, failure and tags from one
        // chapter.
        TReportedSource row = source;
        row.Result.Chapters.clear();
        row.Result.Outcome = chapter.Outcome;
        row.Result.Mp3Path = chapter.Mp3Path;
        row.Result.Failure = chapter.Failure;
        row.Result.TagSummary = chapter.TagSummary;
        row.Chapter = chapter;
        Print(row);
    }
}

void TConsoleObserver::Print(const TReportedSource& source)
{
    using O = TSourceResult::TOutcome;
    switch (options_.Format) {
    case TResultFormat::Lines:
        // When ResultLine is empty, nothing is written for the source.
        if (const QByteArray line = ResultLine(source); !line.isEmpty()) Out(line + '\n');
        break;
    case TResultFormat::Json: Out(ResultJson(source) + '\n'); break;
    case TResultFormat::Print0:
        // Print0 carries only converted sources; other outcomes add nothing to standard output.
        if (source.Result.Outcome == O::Converted) Out(QFile::encodeName(source.Result.Mp3Path) + '\0');
        break;
    }
    const QByteArray problem = ProblemLine(source);
    if (problem.isEmpty()) return;
    // A skip is what --skip-existing asked for; a failure is always told.
    const bool failure = source.Result.Outcome == O::Failed || source.Result.Outcome == O::Halted;
    // Failures always reach standard error; other problems are dropped with --quiet.
    if (failure || !options_.Quiet) Err(problem + '\n');
}

void TConsoleObserver::Finish(int sourcesListed, int exitStatus)
{
    // With 10 listed and 7 reported, 3 did not start; the max keeps the count from going negative.
    totals_.NotStarted = std::max(0, sourcesListed - reported_);
    totals_.ExitStatus = exitStatus;
    if (options_.Format == TResultFormat::Json) Out(SummaryJson(totals_) + '\n');
}

void TConsoleObserver::BatchEnded(const TBatchSummary& summary)
{
    // The bar is erased before the summary is handed on.
    ClearProgress();
    if (OnBatchEnded) OnBatchEnded(summary);
}

void TConsoleObserver::CurrentSourceChanged(const QString& path)
{
    file_ = QFileInfo(path).fileName();
    Draw();
}

void TConsoleObserver::ProgressChanged(int perMille)
{
    // Clamping keeps the bar within its width.
    perMille_ = qBound(0, perMille, 1000);
    Draw();
}

void TConsoleObserver::RemainingTimeChanged(const QString& text)
{
    remaining_ = text;
    Draw();
}

void TConsoleObserver::Draw()
{
    if (!options_.Progress) return;
    constexpr int barWidth = 30;
    // 500 per mille fills 500 * 30 / 1000 = 15 of the 30 cells.
    const int filled = perMille_ * barWidth / 1000;
    QString line = QStringLiteral("\r[") + QString(filled, QLatin1Char('#')) + QString(barWidth - filled, QLatin1Char(' ')) +
                   QStringLiteral("] ") + ProgressCaption(perMille_).rightJustified(4);
    if (!remaining_.isEmpty()) line += QStringLiteral("  ") + remaining_ + QStringLiteral(" left");
    // Only the first 40 characters of the name are shown, escaped.
    if (!file_.isEmpty()) line += QStringLiteral("  ") + QString::fromUtf8(EscapeName(file_.left(40)));
    // "\r" returns to the line's start and ESC[K erases what is left of an older, longer line;
    // this bypasses Err so drawing does not clear itself.
    WriteAll(STDERR_FILENO, line.toUtf8() + "\x1b[K");
    drawn_ = true;
}

void TConsoleObserver::ClearProgress()
{
    // The erase sequence is written only over a bar that is on screen.
    if (!options_.Progress || !drawn_) return;
    WriteAll(STDERR_FILENO, "\r\x1b[K");
    drawn_ = false;
}
