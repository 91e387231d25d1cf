#include "conversion/Driver.h"

#include <QCoreApplication>
#include <algorithm>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include "conversion/Completeness.h"
#include "core/Clock.h"
#include "core/FileQueries.h"
#include "core/MessageDialog.h"
#include "encode/EncodeJob.h"
#include "extract/ContainerHeader.h"
#include "extract/ExtractionGraph.h"
#include "settings/Records.h"

// The lengths behind each completeness verdict: QT_LOGGING_RULES="quillmere.completeness.debug=true".
Q_LOGGING_CATEGORY(lcCompleteness, "quillmere.completeness", QtInfoMsg)

TConversionDriver::TConversionDriver(TSourceList& sources, TExtractionGraph& graph, TEncodeJob& job,
                                     TConversionObserver& observer, TSettingsRef settings, IMessagePresenter& presenter,
                                     QObject* parent)
    : QObject(parent), sources_(sources), graph_(graph), job_(job), observer_(observer), settings_(settings),
      presenter_(presenter)
{
    progressTimer_.setInterval(100);
    remainingTimer_.setInterval(1000);
    connect(&progressTimer_, &QTimer::timeout, this, &TConversionDriver::OnProgressTick);
    connect(&remainingTimer_, &QTimer::timeout, this, &TConversionDriver::OnRemainingTick);
    connect(&graph_, &TExtractionGraph::EndOfStream, this, &TConversionDriver::OnEndOfStream);
    connect(&graph_, &TExtractionGraph::StreamError, this,
            [this](quint64 stamp, const QString& text, const QString&) { OnStreamError(stamp, text); });
    job_.OnFinished = [this](const TEncodeOutcome& outcome) { OnEncodeFinished(outcome); };
    job_.OnPercentage = [this](int percentage) { OnEncodePercentage(percentage); };
}

bool TConversionDriver::IsBusy() const
{
    return job_.Process().Active() || remainingTimer_.isActive() || nextSourceDue_;
}

void TConversionDriver::StartBatch()
{
    if (IsBusy()) {
        ShowMessageDialog(presenter_, QStringLiteral("Extracting Process is already running!"), QStringLiteral("Information"),
                          TMessageKind::Information, TButtons{TAnswer::Ok});
        return;
    }
    if (sources_.isEmpty()) return;
    // A batch that halted kept its WAV file; it stays as a leftover the build removes.
    wav_.Close();
    job_.OverwriteAll = false;
    job_.ForgetBatchOutputs();
    qint64 total = 0;
    for (const auto& entry : sources_) total += entry->Duration;
    progress_.Start(total, Now());
    summary_ = {};
    ++batchStamp_;
    batchRunning_ = true;
    current_ = -1;
    StartNextSource();
}

void TConversionDriver::QueueNextSource()
{
    nextSourceDue_ = true;
    const quint64 stamp = batchStamp_;
    QMetaObject::invokeMethod(
        this,
        [this, stamp] {
            if (stamp == batchStamp_ && batchRunning_) StartNextSource();
        },
        Qt::QueuedConnection);
}

void TConversionDriver::StartNextSource()
{
    nextSourceDue_ = false;
    phase_ = TPhase::Idle;
    ++current_;
    if (current_ >= sources_.size()) return CompleteBatch();
    if (current_ > 0) progress_.SetDone(progress_.Done() + sources_.at(current_ - 1)->Duration);

    const TSourceEntry& entry = *sources_.at(current_);
    observer_.CurrentSourceChanged(entry.SourcePath);
    observer_.SourceStarted(current_, entry.SourcePath);
    observer_.SourceProgressChanged(current_, TSourceStage::Extracting, 0);
    decodedDuration_ = -1;
    // Where the WAV file goes when the source's folder cannot take it.
    const QString sourceFolder = QFileInfo(entry.WavPath).absolutePath() + QLatin1Char('/');
    QStringList fallbackFolders;
    if (const QString output = job_.OutputFolderFor(sourceFolder); output != sourceFolder) fallbackFolders << output;
    fallbackFolders << WavCacheFolder() << QDir::tempPath();
    TBuildResult built;
    built.ErrorText = UnknownErrorText();
    try {
        built = graph_.Build(entry, fallbackFolders);
    } catch (const std::exception&) {
        built.Ok = false;
    }
    if (!built.Ok) {
        for (const QString& notice : built.Notices)
            ShowMessageDialog(presenter_, notice, QStringLiteral("Error"), TMessageKind::Error, TButtons{TAnswer::Ok});
        ShowMessageDialog(presenter_, built.ErrorText, QStringLiteral("Error"), TMessageKind::Information, TButtons{TAnswer::Ok});
        TSourceResult failed;
        failed.Messages = built.Notices;
        failed.Messages << built.ErrorText;
        failed.Brief = built.Brief;
        return FinishSource(failed);
    }
    currentDuration_ = built.Duration;
    phase_ = TPhase::Extracting;
    remainingTimer_.start();
    progressTimer_.start();
}

void TConversionDriver::StopWatching()
{
    remainingTimer_.stop();
    progressTimer_.stop();
}

void TConversionDriver::OnEndOfStream(quint64 stamp)
{
    // Only the graph the driver is watching ends an extraction.
    if (stamp != graph_.Job() || phase_ != TPhase::Extracting || !batchRunning_) return;
    StopWatching();
    // Stopped at once, the WAV file is complete and closed for the encoder.
    graph_.Stop();
    TakeWavFromGraph();
    decodedDuration_ = std::max<qint64>(graph_.DecodedLength(), 0);
    job_.Tags.reset();
    if (settings_.Encoder.CopyTags) {
        TSourceTags tags = graph_.Tags();
        // Something to see in a player: the file's name, and nothing else invented.
        if (tags.IsEmpty()) tags.Title = QFileInfo(sources_.at(current_)->SourcePath).completeBaseName();
        job_.Tags = tags;
    }
    phase_ = TPhase::Encoding;
    EncodeExtractedWave();
}

void TConversionDriver::OnStreamError(quint64 stamp, const QString& text)
{
    if (stamp != graph_.Job() || phase_ != TPhase::Extracting || !batchRunning_) return;
    StopWatching();
    graph_.Stop();
    TakeWavFromGraph();
    // As a failed build: report, then the source counts as finished and its WAV goes.
    ShowMessageDialog(presenter_, text, QStringLiteral("Error"), TMessageKind::Information, TButtons{TAnswer::Ok});
    wav_.Discard();
    TSourceResult failed;
    failed.Messages << text;
    failed.Brief = ExtractionFailureBrief(text);
    FinishSource(failed);
}

void TConversionDriver::EncodeExtractedWave()
{
    const TSourceEntry& entry = *sources_.at(current_);
    BeginBusy();
    job_.ClearEncodeList();
    job_.AddToEncodeList(wav_.Path(), false, entry.WavPath);
    // Records nothing reads back: a program folder or settings file that cannot
    // be written must not stop the batch.
    QStringList listed;
    for (const TEncodeRow& row : job_.EncodeList()) listed << row.Path();
    for (const QString& text : RecordFilesHandedToEncoder(settings_.Program, listed, QFileInfo(wav_.Path()).absolutePath() + QLatin1Char('/')))
        Q_EMIT RecordNotSaved(text);
    EndBusy();
    // The outcome comes back through OnEncodeFinished, at once when nothing runs.
    job_.EncodeListed();
}

void TConversionDriver::OnEncodeFinished(const TEncodeOutcome& outcome)
{
    // An encode outside a batch ("&Encode"), or one that "&Stop" has ended.
    if (!batchRunning_ || phase_ != TPhase::Encoding || outcome.Kind == TEncodeOutcome::TKind::Stopped) return;
    TSourceResult result;
    result.Mp3Path = outcome.Mp3Path;
    result.Messages = outcome.Messages;
    result.TagSummary = outcome.TagSummary;
    result.Brief = outcome.Brief;
    switch (outcome.Kind) {
    case TEncodeOutcome::TKind::Halted: {
        // The encoder cannot be run: the batch ends here and the WAV file stays
        // for the next batch to replace.
        result.Outcome = TSourceResult::TOutcome::Halted;
        result.SourcePath = sources_.at(current_)->SourcePath;
        observer_.SourceEnded(current_, result);
        summary_.Halted = true;
        EndBatch(false);
        return;
    }
    case TEncodeOutcome::TKind::Converted: result.Outcome = TSourceResult::TOutcome::Converted; break;
    case TEncodeOutcome::TKind::Skipped: result.Outcome = TSourceResult::TOutcome::Skipped; break;
    default: result.Outcome = TSourceResult::TOutcome::Failed; break;
    }
    wav_.Discard();
    if (result.Outcome == TSourceResult::TOutcome::Converted) {
        // The MP3 stays, with what could be decoded; the source does not count as converted.
        const QString incomplete = IncompleteDecoding(*sources_.at(current_));
        if (!incomplete.isEmpty()) {
            ShowMessageDialog(presenter_, incomplete, QStringLiteral("Error"), TMessageKind::Error, TButtons{TAnswer::Ok});
            result.Outcome = TSourceResult::TOutcome::Failed;
            result.Messages << incomplete;
            result.Brief = IncompleteDecodingBrief(incomplete);
        }
    }
    FinishSource(result);
}

QString TConversionDriver::IncompleteDecoding(const TSourceEntry& entry) const
{
    if (decodedDuration_ < 0) return {};
    TDecodedLengths lengths;
    lengths.Decoded = decodedDuration_;
    // The sound track's own length where the header declares one: the probe gives
    // the film's, or for a damaged AVI only what the demuxer could index.
    lengths.Track = DeclaredAudioDuration(entry.SourcePath);
    lengths.Source = entry.Duration;
    qCDebug(lcCompleteness, "%s: decoded %.3f s of %.3f s probed, %.3f s declared", qUtf8Printable(entry.SourcePath),
            double(lengths.Decoded) / 1e7, double(lengths.Source) / 1e7, double(lengths.Track) / 1e7);
    return IncompleteDecodingText(lengths);
}

void TConversionDriver::FinishSource(TSourceResult result)
{
    phase_ = TPhase::Idle;
    result.SourcePath = sources_.at(current_)->SourcePath;
    switch (result.Outcome) {
    case TSourceResult::TOutcome::Converted: ++summary_.Converted; break;
    case TSourceResult::TOutcome::Skipped: ++summary_.Skipped; break;
    default: ++summary_.Failed; break;
    }
    observer_.SourceEnded(current_, result);
    Q_EMIT SourceEnded(current_);
    QueueNextSource();
}

void TConversionDriver::CompleteBatch()
{
    progress_.Complete();
    ShowProgress();
    ShowMessageDialog(presenter_, QStringLiteral("All works have been done!"), QStringLiteral("Congratulation"), TMessageKind::Confirmation,
                      TButtons{TAnswer::Ok});
    ResetDisplay();
    EndBatch(false);
}

void TConversionDriver::EndBatch(bool stopped)
{
    batchRunning_ = false;
    nextSourceDue_ = false;
    ++batchStamp_;
    phase_ = TPhase::Idle;
    StopWatching();
    summary_.Stopped = stopped;
    observer_.BatchEnded(summary_);
    Q_EMIT BatchEnded(stopped);
}

void TConversionDriver::OnProgressTick()
{
    qint64 position = 0;
    if (!graph_.IsRunning() || !graph_.CurrentPosition(&position)) return;
    progress_.Extracting(currentDuration_, position, Now());
    if (currentDuration_ > 0) {
        ShowProgress();
        observer_.SourceProgressChanged(current_, TSourceStage::Extracting,
                                        int(std::clamp<qint64>(position * 100 / currentDuration_, 0, 100)));
    }
}

void TConversionDriver::OnRemainingTick()
{
    const QString remaining = progress_.Remaining();
    if (!remaining.isEmpty()) observer_.RemainingTimeChanged(remaining);
}

void TConversionDriver::OnEncodePercentage(int percentage)
{
    if (!batchRunning_ || phase_ != TPhase::Encoding) return;
    progress_.Encoding(currentDuration_, percentage, Now());
    ShowProgress();
    observer_.SourceProgressChanged(current_, TSourceStage::Encoding, percentage);
    const QString remaining = progress_.Remaining();
    if (!remaining.isEmpty()) observer_.RemainingTimeChanged(remaining);
}

void TConversionDriver::ShowProgress() { observer_.ProgressChanged(progress_.PerMille()); }

void TConversionDriver::RequestStop()
{
    if (!IsBusy()) {
        ShowMessageDialog(presenter_, QStringLiteral("NO running extracting process!"), QStringLiteral("Information"), TMessageKind::Information,
                          TButtons{TAnswer::Ok});
        return;
    }
    if (ShowMessageBox(presenter_, QStringLiteral("Are you sure to stop extracting Mp3 files?"), QStringLiteral("Stop Extracting files?"), TMessageKind::Confirmation, TButtons{TAnswer::Yes, TAnswer::No}, 1) != TAnswer::Yes)
        return;
    // The batch may have ended while the question was open.
    if (!IsBusy()) return;
    Stop();
}

void TConversionDriver::Stop()
{
    const bool encoding = phase_ == TPhase::Encoding;
    const bool inFlight = phase_ != TPhase::Idle;
    const int index = current_;
    batchRunning_ = false;
    nextSourceDue_ = false;
    ++batchStamp_;
    try {
        StopWatching();
        progress_.Reset();
        ShowProgress();
        if (job_.Process().Active()) job_.Process().Terminate(0);
        if (graph_.IsRunning()) graph_.Stop();
        TakeWavFromGraph();
        // The encoder's end notice arrives here and is dropped: the batch is over.
        // Its output may be removed only once it is gone.
        const QDeadlineTimer deadline(StopWait);
        while (job_.Process().Active() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::processEvents();
        if (index >= 0 && index < sources_.size()) {
            wav_.Discard();
            // Only what the encoder wrote goes; the MP3 it was meant to replace stays.
            if (encoding && !job_.Process().Active()) job_.DiscardPartialOutput();
            // A source in flight ends stopped; one that had ended keeps its result.
            if (inFlight) {
                TSourceResult stopped;
                stopped.Outcome = TSourceResult::TOutcome::Stopped;
                stopped.SourcePath = sources_.at(index)->SourcePath;
                observer_.SourceEnded(index, stopped);
            }
        }
    } catch (const std::exception&) {
        // Whatever failed, the batch is over.
    }
    current_ = -1;
    observer_.RemainingTimeChanged(QString());
    observer_.CurrentSourceChanged(QString());
    EndBatch(true);
}

void TConversionDriver::ResetDisplay()
{
    progress_.Reset();
    ShowProgress();
    observer_.RemainingTimeChanged(QString());
    observer_.CurrentSourceChanged(QString());
}

void TConversionDriver::TakeWavFromGraph()
{
    TOwnWavFile finished = graph_.TakeWavFile();
    if (finished.IsOpen()) wav_ = std::move(finished);
}
