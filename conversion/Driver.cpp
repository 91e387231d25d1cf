#include "conversion/Driver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>
#include <QHash>
#include <algorithm>
#include <numeric>

#include "conversion/AudioTrack.h"
#include "conversion/Completeness.h"
#include "core/Clock.h"
#include "core/FileQueries.h"
#include "core/MessageDialog.h"
#include "encode/EncodeJob.h"
#include "extract/ContainerHeader.h"
#include "extract/ExtractionGraph.h"
#include "extract/MediaProbe.h"
#include "extract/TemporaryWav.h"
#include "extract/WavPlacement.h"
#include "settings/Records.h"

// The lengths behind each completeness verdict: QT_LOGGING_RULES="quillmere.completeness.debug=true".
Q_LOGGING_CATEGORY(lcCompleteness, "quillmere.completeness", QtInfoMsg)

namespace {

// Something stands at the MP3's path, a dangling link included.
bool Occupied(const QString& mp3) { return QFileInfo::exists(mp3) || QFileInfo(mp3).isSymLink(); }

constexpr int MaxJobs = 64;

constexpr int FailuresListed = 10;

} // namespace

struct TConversionDriver::TSlot {
    TSlot(TSettingsRef settings, IMessagePresenter& presenter) : Job(settings, presenter) {}

    TExtractionGraph Graph;
    TEncodeJob Job;   // after the graph: destroyed first, killing a running encoder

    int Index = -1;   // the source in flight; -1 when the slot is free
    TPhase Phase = TPhase::Idle;
    bool Building = false;   // its graph is opening the source
    quint64 BuildStamp = 0;
    qint64 Duration = 0;   // as the graph reports it, 100-ns units
    qint64 Decoded = -1;   // what the extraction wrote; -1 until it has ended
    qint64 ExtractedPart = 0;   // the source's weight reached, as the batch progress counts it
    double EncodedPart = 0;
    QString Mp3Path;   // taken for this source in the batch's plan; empty when none is
    bool ReplaceAgreed = false;
    bool Mp3Written = false;
    TFileStamp SourceAtStart;   // the source as its extraction began
    TAudioStream AudioTrack;    // the stream extracted; Number 0 when the source listed none
    bool SourceChanged = false;  // it was not the same when its extraction ended
    // What the source's header declares, read once when its extraction has ended.
    qint64 DeclaredTrack = 0;
    TContainerEnd Structure;
    // The source's WAV file, locked from its creation until it goes.
    TOwnWavFile Wav;

    void TakeWavFromGraph()
    {
        TOwnWavFile finished = Graph.TakeWavFile();
        if (finished.IsOpen()) Wav = std::move(finished);
    }
};

TConversionDriver::TConversionDriver(TSourceList& sources, TEncodeJob& manualJob, TConversionObserver& observer,
                                     TSettingsRef settings, IMessagePresenter& presenter, QObject* parent)
    : QObject(parent), sources_(sources), manualJob_(manualJob), observer_(observer), settings_(settings),
      presenter_(presenter), planner_(settings)
{
    records_.OnNotSaved = [this] { QMetaObject::invokeMethod(this, [this] { ReportNotSaved(); }, Qt::QueuedConnection); };
    progressTimer_.setInterval(100);
    remainingTimer_.setInterval(1000);
    connect(&progressTimer_, &QTimer::timeout, this, &TConversionDriver::OnProgressTick);
    connect(&remainingTimer_, &QTimer::timeout, this, &TConversionDriver::OnRemainingTick);
}

// The slots go first: their jobs kill running encoders, their graphs stop.
// The records are written before anything the writer calls back goes.
TConversionDriver::~TConversionDriver()
{
    slots_.clear();
    records_.Flush();
    records_.OnNotSaved = nullptr;
}

bool TConversionDriver::IsBusy() const { return batchRunning_ || manualJob_.Process().Active(); }

int TConversionDriver::CurrentIndex() const
{
    const QList<int> running = SourcesInFlight();
    return running.isEmpty() ? -1 : running.first();
}

QList<int> TConversionDriver::SourcesInFlight() const
{
    QList<int> running;
    for (const auto& slot : slots_)
        if (slot->Index >= 0) running << slot->Index;
    std::sort(running.begin(), running.end());
    return running;
}

int TConversionDriver::JobCount() const
{
    const int jobs = jobsOverride_ >= 0 ? jobsOverride_ : settings_.Program.Jobs;
    return std::clamp(jobs > 0 ? jobs : QThread::idealThreadCount(), 1, MaxJobs);
}

QList<qint64> TConversionDriver::EncoderProcessIds() const
{
    QList<qint64> ids;
    for (const auto& slot : slots_)
        if (slot->Job.Process().Active()) ids << slot->Job.Process().ProcessId();
    return ids;
}

void TConversionDriver::MakeSlots(int count)
{
    // Idle slots of an earlier batch go: nothing of theirs is in flight.
    slots_.resize(std::min<size_t>(slots_.size(), size_t(count)));
    while (slots_.size() < size_t(count)) {
        auto made = std::make_unique<TSlot>(settings_, presenter_);
        TSlot& slot = *made;
        if (SlotSetup) SlotSetup(slot.Graph, slot.Job);
        connect(&slot.Graph, &TExtractionGraph::Built, this, [this, &slot](quint64 stamp, const TBuildResult& built) {
            if (batchRunning_ && slot.Building && stamp == slot.BuildStamp) OnBuilt(slot, built);
        });
        connect(&slot.Graph, &TExtractionGraph::EndOfStream, this,
                [this, &slot](quint64 stamp) { OnEndOfStream(slot, stamp); });
        connect(&slot.Graph, &TExtractionGraph::StreamError, this,
                [this, &slot](quint64 stamp, const TFailure& failure, const QString&) { OnStreamError(slot, stamp, failure); });
        slot.Job.OnFinished = [this, &slot](const TEncodeOutcome& outcome) { OnEncodeFinished(slot, outcome); };
        slot.Job.OnPercentage = [this, &slot](int percentage) { OnEncodePercentage(slot, percentage); };
        slots_.push_back(std::move(made));
    }
}

void TConversionDriver::StartBatch()
{
    if (IsBusy()) {
        ShowMessageDialog(presenter_, QStringLiteral("Extracting Process is already running!"), QStringLiteral("Information"),
                          TMessageKind::Information, TButtons{TAnswer::Ok});
        return;
    }
    if (sources_.isEmpty()) return;
    MakeSlots(std::min<int>(JobCount(), int(sources_.size())));
    planner_.StartBatch();
    failures_.clear();
    interactions_.clear();
    qint64 total = 0;
    for (const auto& entry : sources_) total += entry->Duration;
    progress_.Start(total, Now());
    summary_ = {};
    ++batchStamp_;
    batchRunning_ = true;
    startOrder_ = StartOrder();
    next_ = 0;
    ended_ = 0;
    FillSlots();
}

std::vector<int> TConversionDriver::StartOrder() const
{
    std::vector<int> order(size_t(sources_.size()));
    std::iota(order.begin(), order.end(), 0);
    if (slots_.size() < 2) return order;
    // Longest first: a long sound track started last would leave the other
    // slots idle while it runs alone at the end of the batch. Lengths in the
    // same whole second keep the list order, and so do the questions they ask.
    const auto seconds = [this](int index) { return sources_.at(index)->Duration / 10000000; };
    std::stable_sort(order.begin(), order.end(), [&seconds](int a, int b) { return seconds(a) > seconds(b); });
    // Sources that would write one MP3 name start in list order among
    // themselves, so that "a (2).mp3" goes to the later one in the list
    // whatever their lengths.
    QHash<QString, std::vector<size_t>> sharing;
    for (size_t at = 0; at < order.size(); ++at)
        sharing[planner_.UnnumberedPath(*sources_.at(order[at]))].push_back(at);
    for (const std::vector<size_t>& places : sharing) {
        if (places.size() < 2) continue;
        std::vector<int> inListOrder;
        for (size_t at : places) inListOrder.push_back(order[at]);
        std::sort(inListOrder.begin(), inListOrder.end());
        for (size_t i = 0; i < places.size(); ++i) order[places[i]] = inListOrder[i];
    }
    return order;
}

void TConversionDriver::QueueFillSlots()
{
    if (fillDue_) return;
    fillDue_ = true;
    const quint64 stamp = batchStamp_;
    QMetaObject::invokeMethod(
        this,
        [this, stamp] {
            if (IsCurrent(stamp)) FillSlots();
        },
        Qt::QueuedConnection);
}

bool TConversionDriver::NextSourceMayStart() const
{
    if (next_ >= startOrder_.size()) return false;
    // Two sources with one base name in one folder would share a WAV file.
    const QString& wavPath = sources_.at(startOrder_[next_])->WavPath;
    for (const auto& slot : slots_)
        if (slot->Index >= 0 && sources_.at(slot->Index)->WavPath == wavPath) return false;
    return true;
}

void TConversionDriver::FillSlots()
{
    fillDue_ = false;
    if (!batchRunning_) return;
    if (ended_ >= sources_.size()) return CompleteBatch();
    const quint64 stamp = batchStamp_;
    for (const auto& slot : slots_) {
        if (slot->Index >= 0) continue;
        if (!NextSourceMayStart()) break;
        StartSource(*slot, startOrder_[next_++]);
        if (!IsCurrent(stamp)) return;
    }
}

void TConversionDriver::StartSource(TSlot& slot, int index)
{
    const TSourceEntry& entry = *sources_.at(index);
    slot.Index = index;
    slot.Phase = TPhase::Idle;
    slot.Decoded = -1;
    slot.Duration = 0;
    slot.ExtractedPart = 0;
    slot.EncodedPart = 0;
    slot.Mp3Written = false;
    slot.SourceChanged = false;
    slot.DeclaredTrack = 0;
    slot.Structure = {};
    slot.AudioTrack = {};
    ShowRunningFiles();
    observer_.SourceStarted(index, entry.SourcePath);
    PlanOutput(slot);
}

void TConversionDriver::PlanOutput(TSlot& slot)
{
    const TOutputPlanner::TPlan plan = planner_.Plan(*sources_.at(slot.Index));
    slot.Mp3Path.clear();
    slot.ReplaceAgreed = false;
    if (plan.Failure) return Fail(slot, *plan.Failure);
    slot.Mp3Path = plan.Mp3Path;
    if (!plan.Occupied) return BeginExtraction(slot);
    if (const auto standing = planner_.StandingAnswer()) {
        if (!*standing) return KeepExisting(slot);
        slot.ReplaceAgreed = true;
        return BeginExtraction(slot);
    }
    const quint64 stamp = batchStamp_;
    const QString path = plan.Mp3Path;
    Interact([this, &slot, stamp, path] {
        if (!IsCurrent(stamp) || slot.Mp3Path != path) return;
        // Gone while other questions were open: nothing to replace, nothing to ask.
        if (!Occupied(path)) return BeginExtraction(slot);
        const std::optional<bool> agreed =
            planner_.MayReplace(path, observer_, presenter_, [this, stamp] { return IsCurrent(stamp); });
        if (!agreed) return;
        if (!*agreed) return KeepExisting(slot);
        slot.ReplaceAgreed = true;
        BeginExtraction(slot);
    });
}

void TConversionDriver::KeepExisting(TSlot& slot)
{
    // Not extracted: what a killed run left at its WAV path goes all the same.
    const TSourceEntry& source = *sources_.at(slot.Index);
    if (source.WavPath != source.SourcePath) DeleteOwnTemporaryWav(source.WavPath);
    TSourceResult kept;
    kept.Outcome = TSourceResult::TOutcome::Skipped;
    kept.Mp3Path = slot.Mp3Path;
    FinishSource(slot, kept);
}

void TConversionDriver::BeginExtraction(TSlot& slot)
{
    TSourceEntry& listed = *sources_.at(slot.Index);
    // What the list's probe found holds while the file is as it was then; a
    // file changed since is probed again, off this thread, before it is read.
    if (IsAsProbed(listed))
        return ExtractProbed(slot);
    const quint64 stamp = batchStamp_;
    const int index = slot.Index;
    auto probed = std::make_shared<TSourceEntry>(listed);
    reprobes_.start([this, &slot, stamp, index, probed] {
        const TProbeResult found = ProbeMedia(probed->SourcePath);
        TakeProbe(*probed, found);
        const bool playable = found.Playable();
        QMetaObject::invokeMethod(
            this,
            [this, &slot, stamp, index, probed, playable] {
                if (!IsCurrent(stamp) || slot.Index != index) return;
                // An unplayable file goes on all the same: its extraction says what is wrong with it now.
                if (playable) *sources_.at(index) = *probed;
                ExtractProbed(slot);
            },
            Qt::QueuedConnection);
    });
}

void TConversionDriver::ExtractProbed(TSlot& slot)
{
    TSourceEntry entry = *sources_.at(slot.Index);
    if (!audioTrackOverride_.isEmpty()) {
        entry.AudioChoice = FindAudioStream(entry.AudioStreams, audioTrackOverride_);
        if (entry.AudioChoice == 0)
            return Fail(slot, TFailure(TFailureReason::NoSuchAudioTrack, entry.SourcePath, audioTrackOverride_));
    } else {
        entry.AudioChoice = ChosenAudioStream(entry, PreferredAudioLanguages(settings_.Encoder));
    }
    if (entry.AudioChoice > 0) slot.AudioTrack = entry.AudioStreams.at(entry.AudioChoice - 1);
    slot.SourceAtStart = FileStampOf(entry.SourcePath);
    observer_.SourceProgressChanged(slot.Index, TSourceStage::Extracting, 0);
    // Where the WAV file goes when the source's folder cannot take it.
    const QString sourceFolder = QFileInfo(entry.WavPath).absolutePath() + QLatin1Char('/');
    QStringList fallbackFolders;
    if (const QString output = planner_.OutputFolderFor(sourceFolder); output != sourceFolder) fallbackFolders << output;
    fallbackFolders << WavCacheFolder() << QDir::tempPath();
    slot.Graph.SetMeasuresLoudness(WritesReplayGain(settings_.Encoder));
    // The graph opens the source on its own threads; Built comes back here.
    try {
        slot.BuildStamp = slot.Graph.StartBuild(entry, fallbackFolders);
        slot.Building = true;
    } catch (const std::exception&) {
        TBuildResult failed;
        failed.Failure = TFailure(TFailureReason::Unknown);
        OnBuilt(slot, failed);
    }
}

void TConversionDriver::OnBuilt(TSlot& slot, const TBuildResult& built)
{
    slot.Building = false;
    if (!built.Ok) {
        // Every message about the source names it, also where GStreamer found the fault.
        TFailure failure = built.Failure;
        if (failure.Path.isEmpty()) failure.Path = sources_.at(slot.Index)->SourcePath;
        return Fail(slot, failure);
    }
    slot.Duration = built.Duration;
    slot.Phase = TPhase::Extracting;
    UpdateWatching();
}

void TConversionDriver::OnEndOfStream(TSlot& slot, quint64 stamp)
{
    // Only the graph the driver is watching ends an extraction.
    if (stamp != slot.Graph.Job() || slot.Phase != TPhase::Extracting || !batchRunning_) return;
    // Stopped at once, the WAV file is complete and closed for the encoder.
    slot.Graph.Stop();
    slot.TakeWavFromGraph();
    slot.Decoded = std::max<qint64>(slot.Graph.DecodedLength(), 0);
    const QString& sourcePath = sources_.at(slot.Index)->SourcePath;
    slot.SourceChanged = FileStampOf(sourcePath) != slot.SourceAtStart;
    slot.DeclaredTrack = DeclaredAudioDuration(sourcePath);
    slot.Structure = ReadContainerEnd(sourcePath);
    slot.Phase = TPhase::Encoding;
    UpdateWatching();
    EncodeExtractedWave(slot);
}

void TConversionDriver::OnStreamError(TSlot& slot, quint64 stamp, const TFailure& failure)
{
    if (stamp != slot.Graph.Job() || slot.Phase != TPhase::Extracting || !batchRunning_) return;
    slot.Graph.Stop();
    slot.TakeWavFromGraph();
    slot.Wav.Discard();
    Fail(slot, failure);
}

void TConversionDriver::EncodeExtractedWave(TSlot& slot)
{
    const TSourceEntry& entry = *sources_.at(slot.Index);
    TEncodeRequest request;
    request.WavPath = slot.Wav.Path();
    request.SourcePath = entry.SourcePath;
    request.Mp3Path = slot.Mp3Path;
    request.MayReplace = slot.ReplaceAgreed;
    if (settings_.Encoder.CopyTags) {
        TSourceTags tags = slot.Graph.Tags();
        // Something to see in a player: the file's name, and nothing else invented.
        if (tags.IsEmpty()) tags.Title = QFileInfo(entry.SourcePath).completeBaseName();
        request.Tags = tags;
    }
    // Records nothing reads back: a program folder or settings file that cannot
    // be written must not stop the batch.
    records_.Record(settings_.Program, {request.WavPath}, QFileInfo(request.WavPath).absolutePath() + QLatin1Char('/'));
    observer_.SourceEncoding(slot.Index, request.WavPath, request.Mp3Path);
    // The outcome comes back through OnEncodeFinished, at once when nothing runs.
    slot.Job.Encode(request);
}

void TConversionDriver::ReportNotSaved()
{
    for (const QString& text : records_.TakeNotSaved()) Q_EMIT RecordNotSaved(text);
}

void TConversionDriver::OnEncodeFinished(TSlot& slot, const TEncodeOutcome& outcome)
{
    // One that "&Stop" has ended is cleaned up there.
    if (!batchRunning_ || slot.Phase != TPhase::Encoding || outcome.Kind == TOutcome::Stopped) return;
    TSourceResult result;
    result.Outcome = outcome.Kind;
    result.Mp3Path = outcome.Mp3Path;
    result.Failure = outcome.Failure;
    result.TagSummary = outcome.TagSummary;
    if (outcome.Kind == TOutcome::Halted) return Halt(slot, result);
    slot.Wav.Discard();
    if (result.Outcome == TOutcome::Converted) {
        planner_.Written(result.Mp3Path);
        slot.Mp3Written = true;
        // The MP3 stays, with what could be decoded; the source does not count as converted.
        if (const auto incomplete = IncompleteDecoding(slot)) {
            result.Outcome = TOutcome::Failed;
            result.Failure = incomplete;
        }
    }
    ReportAndFinish(slot, result);
}

std::optional<TFailure> TConversionDriver::IncompleteDecoding(const TSlot& slot) const
{
    if (slot.Decoded < 0) return std::nullopt;
    const TSourceEntry& entry = *sources_.at(slot.Index);
    TDecodedLengths lengths;
    lengths.Decoded = slot.Decoded;
    // The sound track's own length where the header declares one: the probe gives
    // the film's, or for a damaged AVI only what the demuxer could index.
    lengths.Track = slot.DeclaredTrack;
    lengths.Source = entry.Duration;
    lengths.Structure = slot.Structure;
    lengths.SourceChanged = slot.SourceChanged;
    qCDebug(lcCompleteness,
            "%s: decoded %.3f s of %.3f s probed, %.3f s declared (%.3f s by its structure); cut %d, joined %d, "
            "changed %d",
            qUtf8Printable(entry.SourcePath), double(lengths.Decoded) / 1e7, double(lengths.Source) / 1e7,
            double(lengths.Track) / 1e7, double(lengths.Structure.DeclaredAudio) / 1e7, lengths.Structure.CutShort,
            lengths.Structure.Joined, slot.SourceChanged);
    std::optional<TFailure> failure = ::IncompleteDecoding(lengths);
    if (failure) failure->Path = entry.SourcePath;
    return failure;
}

void TConversionDriver::Fail(TSlot& slot, const TFailure& failure)
{
    TSourceResult failed;
    failed.Failure = failure;
    ReportAndFinish(slot, failed);
}

void TConversionDriver::ReportAndFinish(TSlot& slot, TSourceResult result)
{
    slot.Phase = TPhase::Idle;
    UpdateWatching();
    const QList<TMessage> messages = result.Failure ? FailureMessages(*result.Failure) : QList<TMessage>();
    for (const TMessage& message : messages) result.Messages << message.Text;
    const bool quiet = settings_.Encoder.QuietErrors && result.Outcome == TSourceResult::TOutcome::Failed;
    if (messages.isEmpty() || quiet) return FinishSource(slot, result);
    // The slot takes no new source until the user has seen what went wrong.
    const quint64 stamp = batchStamp_;
    const int index = slot.Index;
    Interact([this, &slot, stamp, index, result, messages] {
        for (const TMessage& message : messages) {
            if (!IsCurrent(stamp)) return;
            presenter_.Show(message);
        }
        if (IsCurrent(stamp) && slot.Index == index) FinishSource(slot, result);
    });
}

void TConversionDriver::FinishSource(TSlot& slot, TSourceResult result)
{
    const int index = slot.Index;
    const TSourceEntry& entry = *sources_.at(index);
    result.SourcePath = entry.SourcePath;
    if (slot.AudioTrack.Number > 0) result.AudioTrack = slot.AudioTrack;
    if (slot.Decoded >= 0) {
        result.DecodedLength = slot.Decoded;
        result.ExpectedLength = slot.DeclaredTrack > 0 ? slot.DeclaredTrack : entry.Duration;
        // A cut file's own header knows the length the whole file would have had.
        if (result.Failure && result.Failure->Reason == TFailureReason::CutShort && result.Failure->Expected > 0)
            result.ExpectedLength = result.Failure->Expected;
    }
    switch (result.Outcome) {
    case TSourceResult::TOutcome::Converted: ++summary_.Converted; break;
    case TSourceResult::TOutcome::Skipped: ++summary_.Skipped; break;
    default: ++summary_.Failed; break;
    }
    if (result.Outcome != TSourceResult::TOutcome::Converted) failures_ << result;
    // Nothing was written there: a later source of that name may take it.
    if (!slot.Mp3Written) planner_.Release(slot.Mp3Path);
    progress_.SetDone(progress_.Done() + entry.Duration);
    slot.Index = -1;
    slot.Phase = TPhase::Idle;
    slot.Mp3Path.clear();
    slot.Wav.Discard();
    ++ended_;
    UpdateWatching();
    observer_.SourceEnded(index, result);
    Q_EMIT SourceEnded(index);
    if (!SourcesInFlight().isEmpty()) ShowRunningFiles();
    QueueFillSlots();
}

void TConversionDriver::Halt(TSlot& slot, TSourceResult result)
{
    const QList<TMessage> messages = result.Failure ? FailureMessages(*result.Failure) : QList<TMessage>();
    for (const TMessage& message : messages) result.Messages << message.Text;
    // The encoder cannot be run: the batch ends here, and what it wrote goes.
    const int index = slot.Index;
    slot.Wav.Discard();
    slot.Index = -1;
    slot.Phase = TPhase::Idle;
    batchRunning_ = false;
    ++batchStamp_;
    interactions_.clear();
    StopSlots(&slot);
    WithdrawStopQuestion();
    for (const TMessage& message : messages) presenter_.Show(message);
    result.Outcome = TSourceResult::TOutcome::Halted;
    result.SourcePath = sources_.at(index)->SourcePath;
    observer_.SourceEnded(index, result);
    summary_.Halted = true;
    EndBatch(false);
}

QString TConversionDriver::EndOfBatchText() const
{
    QString text = QStringLiteral("Converted: %1\r\nFailed: %2\r\nSkipped (MP3 kept): %3")
                       .arg(summary_.Converted)
                       .arg(summary_.Failed)
                       .arg(summary_.Skipped);
    QStringList failed;
    for (const TSourceResult& result : failures_) {
        if (result.Outcome == TSourceResult::TOutcome::Skipped) continue;
        // As the row's status says it.
        const QString reason = FailureBrief(result);
        failed << (reason.isEmpty() ? result.SourcePath : result.SourcePath + QStringLiteral(": ") + reason);
    }
    if (failed.isEmpty()) return text;
    text += QStringLiteral("\r\n\r\nFailed files:\r\n") + failed.mid(0, FailuresListed).join(QStringLiteral("\r\n"));
    if (failed.size() > FailuresListed) text += QStringLiteral("\r\nand %1 more").arg(failed.size() - FailuresListed);
    return text;
}

void TConversionDriver::CompleteBatch()
{
    progress_.Complete();
    // Not busy any more: the window shows its idle state under the end message.
    batchRunning_ = false;
    ++batchStamp_;
    observer_.ProgressChanged(progress_.PerMille());
    WithdrawStopQuestion();
    if (summary_.Failed == 0 && summary_.Skipped == 0)
        ShowMessageDialog(presenter_, QStringLiteral("All works have been done!"), QStringLiteral("Congratulation"),
                          TMessageKind::Confirmation, TButtons{TAnswer::Ok});
    else
        ShowMessageDialog(presenter_, EndOfBatchText(), QStringLiteral("Information"), TMessageKind::Information,
                          TButtons{TAnswer::Ok});
    ResetDisplay();
    EndBatch(false);
}

void TConversionDriver::WithdrawStopQuestion()
{
    if (stopQuestion_) presenter_.Withdraw(*stopQuestion_, TAnswer::No);
}

void TConversionDriver::EndBatch(bool stopped)
{
    batchRunning_ = false;
    fillDue_ = false;
    ++batchStamp_;
    interactions_.clear();
    UpdateWatching();
    // What the batch recorded is on disk before anyone hears it has ended.
    records_.Flush();
    ReportNotSaved();
    summary_.Stopped = stopped;
    observer_.BatchEnded(summary_);
    Q_EMIT BatchEnded(stopped);
}

void TConversionDriver::Interact(std::function<void()> step)
{
    interactions_.push_back(std::move(step));
    if (interacting_ || interactionDue_) return;
    // Queued: the slots still to be filled start before a dialog holds this turn.
    interactionDue_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            interactionDue_ = false;
            if (!interacting_) ShowInteractions();
        },
        Qt::QueuedConnection);
}

void TConversionDriver::ShowInteractions()
{
    // A dialog runs its own event loop: what the other slots want to ask
    // meanwhile waits here for its turn.
    interacting_ = true;
    while (!interactions_.empty()) {
        const std::function<void()> next = std::move(interactions_.front());
        interactions_.pop_front();
        next();
    }
    interacting_ = false;
}

void TConversionDriver::OnProgressTick()
{
    bool moved = false;
    for (const auto& slot : slots_) {
        qint64 position = 0;
        if (slot->Phase != TPhase::Extracting || !slot->Graph.IsRunning() || !slot->Graph.CurrentPosition(&position))
            continue;
        if (slot->Duration <= 0) continue;
        slot->ExtractedPart = TBatchProgress::ExtractionWeight(position);
        moved = true;
        observer_.SourceProgressChanged(slot->Index, TSourceStage::Extracting,
                                        int(std::clamp<qint64>(position * 100 / slot->Duration, 0, 100)));
    }
    if (moved) UpdateProgress();
}

void TConversionDriver::OnRemainingTick() { ShowRemaining(); }

void TConversionDriver::OnEncodePercentage(TSlot& slot, int percentage)
{
    if (!batchRunning_ || slot.Phase != TPhase::Encoding) return;
    slot.EncodedPart = TBatchProgress::EncodingWeight(slot.Duration, percentage);
    UpdateProgress();
    observer_.SourceProgressChanged(slot.Index, TSourceStage::Encoding, percentage);
    ShowRemaining();
}

void TConversionDriver::UpdateProgress()
{
    qint64 extracted = 0;
    double encoded = 0;
    bool encoding = false;
    for (const auto& slot : slots_) {
        if (slot->Phase == TPhase::Extracting) extracted += slot->ExtractedPart;
        if (slot->Phase == TPhase::Encoding) {
            encoded += slot->EncodedPart;
            encoding = true;
        }
    }
    progress_.InFlight(extracted, encoded, encoding, Now());
    observer_.ProgressChanged(progress_.PerMille());
}

void TConversionDriver::ShowRemaining()
{
    const QString remaining = progress_.Remaining();
    if (!remaining.isEmpty()) observer_.RemainingTimeChanged(remaining);
}

void TConversionDriver::ShowRunningFiles()
{
    const QList<int> running = SourcesInFlight();
    if (running.size() == 1) return observer_.CurrentSourceChanged(sources_.at(running.first())->SourcePath);
    QStringList names;
    for (int index : running) names << QFileInfo(sources_.at(index)->SourcePath).fileName();
    observer_.CurrentSourceChanged(QStringLiteral("%1 files: %2").arg(running.size()).arg(names.join(QStringLiteral(", "))));
}

void TConversionDriver::UpdateWatching()
{
    const bool extracting = batchRunning_ && std::any_of(slots_.begin(), slots_.end(), [](const auto& slot) {
                                return slot->Phase == TPhase::Extracting;
                            });
    if (!extracting) {
        remainingTimer_.stop();
        progressTimer_.stop();
    } else if (!progressTimer_.isActive()) {
        remainingTimer_.start();
        progressTimer_.start();
    }
}

void TConversionDriver::RequestStop()
{
    if (!IsBusy()) {
        ShowMessageDialog(presenter_, QStringLiteral("NO running extracting process!"), QStringLiteral("Information"), TMessageKind::Information,
                          TButtons{TAnswer::Ok});
        return;
    }
    const TMessage question{true, QStringLiteral("Are you sure to stop extracting Mp3 files?"),
                            QStringLiteral("Stop Extracting files?"), TMessageKind::Confirmation,
                            TButtons{TAnswer::Yes, TAnswer::No}, 1};
    stopQuestion_ = &question;
    const TAnswer answer = presenter_.Show(question);
    stopQuestion_ = nullptr;
    if (answer != TAnswer::Yes) return;
    // The batch may have ended while the question was open.
    if (!IsBusy()) return;
    Stop();
}

void TConversionDriver::StopSlots(const TSlot* except)
{
    QList<TSlot*> stopping;
    for (const auto& slot : slots_) {
        if (slot.get() == except || slot->Index < 0) continue;
        stopping << slot.get();
        try {
            if (slot->Job.Process().Active()) slot->Job.Process().Terminate(0);
            if (slot->Graph.IsRunning() || slot->Graph.IsBuilding()) slot->Graph.Stop();
            slot->Building = false;
            slot->TakeWavFromGraph();
        } catch (const std::exception&) {
            // Whatever failed, this source is over.
        }
    }
    // The encoders' end notices arrive here and are dropped: the batch is over.
    // Their output may be removed only once they are gone.
    const auto running = [&stopping] {
        return std::any_of(stopping.begin(), stopping.end(), [](TSlot* slot) { return slot->Job.Process().Active(); });
    };
    const QDeadlineTimer deadline(StopWait);
    while (running() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();
    for (TSlot* slot : stopping) {
        slot->Wav.Discard();
        // Only what the encoder wrote goes; the MP3 it was meant to replace stays.
        if (slot->Phase == TPhase::Encoding && !slot->Job.Process().Active()) slot->Job.DiscardPartialOutput();
        TSourceResult stopped;
        stopped.Outcome = TSourceResult::TOutcome::Stopped;
        stopped.SourcePath = sources_.at(slot->Index)->SourcePath;
        const int index = slot->Index;
        slot->Index = -1;
        slot->Phase = TPhase::Idle;
        observer_.SourceEnded(index, stopped);
    }
}

void TConversionDriver::Stop()
{
    batchRunning_ = false;
    fillDue_ = false;
    ++batchStamp_;
    interactions_.clear();
    try {
        UpdateWatching();
        progress_.Reset();
        observer_.ProgressChanged(progress_.PerMille());
        StopSlots(nullptr);
    } catch (const std::exception&) {
        // Whatever failed, the batch is over.
    }
    observer_.RemainingTimeChanged(QString());
    observer_.CurrentSourceChanged(QString());
    EndBatch(true);
}

void TConversionDriver::ResetDisplay()
{
    progress_.Reset();
    observer_.ProgressChanged(progress_.PerMille());
    observer_.RemainingTimeChanged(QString());
    observer_.CurrentSourceChanged(QString());
}
