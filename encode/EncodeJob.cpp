#include "encode/EncodeJob.h"
#include "encode/GaplessHeader.h"
#include "encode/Id3Writer.h"
#include "encode/Mp3Wholeness.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <sys/wait.h>

#include "core/FileQueries.h"
#include "core/SourceEntry.h"
#include "settings/LameArguments.h"
#include "settings/MessageTables.h"

TEncodeJob::TEncodeJob(TSettingsRef settings, QObject* parent) : QObject(parent), settings_(settings)
{
    finisher_.setMaxThreadCount(1);
    parser_.OnPercentage = [this](int percentage) {
        if (OnPercentage) OnPercentage(percentage);
    };
}

TEncodeJob::~TEncodeJob() = default;

std::optional<TFailure> TEncodeJob::EncodeListed() const
{
    // The shortcut may be pressed while the encoder runs: one run at a time.
    if (Busy()) return std::nullopt;
    return EncoderMissing().value_or(TFailure(TFailureReason::NothingToEncode));
}

void TEncodeJob::Encode(const TEncodeRequest& request)
{
    if (Busy()) return;
    request_ = request;
    lastOutput_.clear();
    tagSummary_.clear();
    stopRequested_ = false;
    // The encoder is missing, or the WAV is not a type it is given: the batch halts.
    if (auto missing = EncoderMissing()) return Finish(TOutcome::Halted, missing);
    if (!IsInputFileType(settings_.Program, ExtractFileExt(request.WavPath)))
        return Finish(TOutcome::Halted, TFailure(TFailureReason::NothingToEncode));
    try {
        process_.SetInitialPriority(MapPriority(settings_.Program.Priority));
        process_.SetDefaultErrorMode(true);
        StartEncoderProcess();
    } catch (const Exception& e) {
        // No descriptor, memory or process left right now: only this source
        // fails, as later ones may find them free again.
        if (IsShortOfResources(e.SystemCode())) {
            TFailure failure(FileErrorReason(e.SystemCode(), TFileAction::None), {}, e.Message());
            failure.Input = EncodedName();
            return Finish(TOutcome::Failed, failure);
        }
        // The runner's own words: the batch halts here.
        Finish(TOutcome::Halted, TFailure(TFailureReason::EncoderNotStarted, {}, e.Message()));
    }
}

void TEncodeJob::Finish(TOutcome kind, std::optional<TFailure> failure)
{
    TEncodeOutcome outcome;
    outcome.Kind = kind;
    outcome.Mp3Path = kind == TOutcome::Converted ? lastOutput_ : request_.Mp3Path;
    outcome.Failure = std::move(failure);
    if (kind == TOutcome::Converted) outcome.TagSummary = tagSummary_;
    tagSummary_.clear();
    // Tags belong to one source.
    request_.Tags.reset();
    if (OnFinished) OnFinished(outcome);
}

QString TEncodeJob::ResolvedEncoderPath() const
{
    // Relative to the program's folder rather than to the process's current
    // directory, which this program never changes.
    const QString path = settings_.Program.EncoderPath;
    return QDir::cleanPath(QDir::isRelativePath(path) ? ProgramFolder() + path : path);
}

std::optional<TFailure> TEncodeJob::EncoderMissing() const
{
    if (QFileInfo(ResolvedEncoderPath()).isFile()) return std::nullopt;
    // Named as the settings give it, which is what the user can find and correct.
    return TFailure(TFailureReason::EncoderMissing, settings_.Program.EncoderPath);
}

quint8 TEncodeJob::MapPriority(int priority)
{
    switch (priority) {
    case 0: return ppIdle;
    case 1: return ppNormal;
    case 2: return ppHigh;
    case 3: return ppRealtime;
    default: return ppIdle;
    }
}

TFailure TEncodeJob::RunFailure(TFailure failure) const
{
    failure.Input = EncodedName();
    return failure;
}

QString TEncodeJob::EncodedName() const
{
    // The user knows the source; its temporary WAV is ours.
    return request_.SourcePath.isEmpty() ? request_.WavPath : request_.SourcePath;
}

QStringList EncoderOptionsFor(const TEncodeRequest& request, const TEncoderSettings& current)
{
    const TEncoderSettings& encoder = request.Encoder ? *request.Encoder : current;
    return EncoderOptionList(encoder, request.Tags ? TagRoom(*request.Tags) : 0, request.Loudness);
}

void TEncodeJob::StartEncoderProcess()
{
    // Both streams go to the parser; its state is shared by both.
    const auto parse = [this](TChildProcess& sender, const char* buffer, quint32 count) {
        parser_.ParseEncoderOutput(buffer, count, sender.ProcessEnded());
    };
    process_.OnData = parse;
    process_.OnErrorData = parse;
    process_.OnTerminated = [this](TChildProcess& sender) { EncodeFinished(&sender); };
    process_.OnError = [this](TChildProcess&, const Exception& error) {
        // Reading the encoder's output failed and the encoder has been ended:
        // this file failed, the batch goes on.
        partial_.Discard();
        EncodeFinished(nullptr, RunFailure(TFailure(TFailureReason::EncoderOutputUnreadable, {}, error.Message())));
    };
    process_.KillOnDestroy = true;

    if (!partial_.Create(request_.Mp3Path)) {
        // The output folder cannot take the file: this source failed, the batch goes on.
        return EncodeFinished(nullptr, RunFailure(partial_.Failure()));
    }
    // An argument list, so that blanks, quotes and backslashes in names reach
    // the encoder intact; absolute paths, so that no name can pass for an option.
    const TEncoderSettings& encoder = request_.Encoder ? *request_.Encoder : settings_.Encoder;
    const int tagRoom = request_.Tags ? TagRoom(*request_.Tags) : 0;
    reservedTagRoom_ = ReservesTagRoom(encoder, tagRoom);
    process_.SetArguments(QStringList{ResolvedEncoderPath()} + EncoderOptionsFor(request_, settings_.Encoder) +
                          QStringList{request_.WavPath, partial_.Path()});
    parser_.Reset();
    try {
        process_.Execute();
    } catch (...) {
        partial_.Discard();
        throw;
    }
}

void TEncodeJob::Stop()
{
    if (process_.Active()) process_.Terminate(0);
    stopRequested_ = true;
}

std::optional<TFailure> TEncodeJob::WriteTags(QString* summary)
{
    QString reason;
    // A tag that could not be written may have cut the MP3 short: the source failed.
    if (request_.Tags && !WriteSourceTags(partial_.Path(), *request_.Tags, summary, &reason, reservedTagRoom_))
        return RunFailure(TFailure(TFailureReason::TagsNotWritten, request_.Mp3Path, reason));
    if (!request_.IncompleteBecause.isEmpty() && !MarkIncomplete(partial_.Path(), request_.IncompleteBecause, &reason))
        return RunFailure(TFailure(TFailureReason::TagsNotWritten, request_.Mp3Path, reason));
    return std::nullopt;
}

TEncodeJob::TFinished TEncodeJob::FinishOutput()
{
    TFinished done;
    QString reason;
    if ((request_.LeadIn > 0 || request_.LeadOut > 0) &&
        !WidenEncoderDelay(partial_.Path(), request_.LeadIn, request_.LeadOut, &reason))
        done.Failure = RunFailure(TFailure(TFailureReason::TagsNotWritten, request_.Mp3Path, reason));
    if (!done.Failure) done.Failure = WriteTags(&done.TagSummary);
    if (!done.Failure && stopRequested_) {
        done.Kind = TOutcome::Stopped;
    } else if (!done.Failure) {
        // Under the planned name or not at all: a file that appeared there
        // meanwhile stays, and this source fails.
        if (partial_.Commit(request_.Mp3Path, request_.MayReplace))
            done.Kind = TOutcome::Converted;
        else
            done.Failure = RunFailure(partial_.Failure());
    }
    // A failed or stopped run leaves the MP3 as it was.
    partial_.Discard();
    return done;
}

void TEncodeJob::EncodeFinished(TChildProcess* sender, std::optional<TFailure> notRun)
{
    TOutcome kind = TOutcome::Failed;
    std::optional<TFailure> failure = std::move(notRun);
    if (sender && (sender->TerminateCalled() || stopRequested_)) {
        kind = TOutcome::Stopped;
    } else if (sender) {
        failure = FailedRun(*sender);
        if (!failure) {
            finishing_ = true;
            finisher_.start([this] {
                const TFinished done = FinishOutput();
                QMetaObject::invokeMethod(
                    this,
                    [this, done] {
                        finishing_ = false;
                        if (done.Kind == TOutcome::Converted) lastOutput_ = request_.Mp3Path;
                        tagSummary_ = done.TagSummary;
                        Finish(done.Kind, done.Failure);
                    },
                    Qt::QueuedConnection);
            });
            return;
        }
    }
    // A failed or stopped run leaves the MP3 as it was.
    partial_.Discard();
    Finish(kind, std::move(failure));
}

std::optional<TFailure> TEncodeJob::FailedRun(const TChildProcess& sender) const
{
    const int status = sender.ExitStatus();
    TFailure failure;
    if (WIFSIGNALED(status)) {
        failure = TFailure(TFailureReason::EncoderKilled, {}, QString::fromLocal8Bit(strsignal(WTERMSIG(status))));
        failure.Code = WTERMSIG(status);
    } else if (WEXITSTATUS(status) != 0) {
        // lame says why in its last line; the exit code when it said nothing.
        failure = TFailure(TFailureReason::EncoderFailed, {}, parser_.LastOutputLine());
        failure.Code = WEXITSTATUS(status);
    } else if (partial_.Size() <= 0) {
        // A program that is not the encoder may end well without writing anything.
        failure = TFailure(TFailureReason::EncoderWroteNothing, request_.Mp3Path);
    } else {
        return std::nullopt;
    }
    return RunFailure(failure);
}
