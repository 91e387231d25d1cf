#include "conversion/Driver.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <algorithm>
#include <numeric>

#include "conversion/AudioTrack.h"
#include "core/Clock.h"
#include "core/FileQueries.h"
#include "encode/EncodeJob.h"
#include "extract/ExtractionGraph.h"
#include "extract/MediaProbe.h"
#include "extract/TemporaryWav.h"
#include "extract/WavParts.h"
#include "extract/WavPlacement.h"
#include "settings/LameArguments.h"
#include "settings/MessageTables.h"
#include "settings/Records.h"

namespace {

constexpr int MaxJobs = 64;
// The sound of the neighbouring chapters each chapter's encoder is given
// around its own. Before it: three frames, as many as lame's header can count
// as delay beside lame's own 576 samples; a fresh encoder's coding noise stays
// raised for some 4000 samples while it settles, and it settles on sound that
// players drop. After it: one frame, so that the last frame's window sees the
// real sound that follows rather than silence (lame's own padding takes up to
// 1728 of the 4095 the header can hold).
constexpr int kChapterLeadIn = 3 * 1152;
constexpr int kChapterLeadOut = 1152;

} // namespace

// The workers a slot lends to each source it takes, and the source's job.
struct TConversionDriver::TSlot {
    explicit TSlot(TSettingsRef settings) : Encoder(settings) {}

    TExtractionGraph Graph;
    TEncodeJob Encoder;   // after the graph: destroyed first, killing a running encoder

    std::optional<TSourceJob> Job;   // the source in flight; none while the slot is free
    bool Building = false;           // its graph is opening the source
    quint64 BuildStamp = 0;

    int Index() const { return Job ? Job->Index : -1; }
    bool In(TSourceJob::TStage stage) const { return Job && Job->Stage == stage; }
    // A failed or stopped extraction's WAV goes.
    void DiscardGraphWav()
    {
        TOwnWavFile left = Graph.TakeWavFile();
        left.Discard();
    }
};

TConversionDriver::TConversionDriver(TSourceList& sources, TEncodeJob& manualJob, TConversionObserver& observer,
                                     TSettingsRef settings, QObject* parent)
    : QObject(parent), sources_(sources), manualJob_(manualJob), observer_(observer), settings_(settings),
      planner_(settings), questions_(observer)
{
    records_.OnNotSaved = [this] { QMetaObject::invokeMethod(this, [this] { ReportNotSaved(); }, Qt::QueuedConnection); };
    progressTimer_.setInterval(100);
    remainingTimer_.setInterval(1000);
    stopTimer_.setSingleShot(true);
    connect(&progressTimer_, &QTimer::timeout, this, &TConversionDriver::OnProgressTick);
    connect(&remainingTimer_, &QTimer::timeout, this, &TConversionDriver::OnRemainingTick);
    connect(&stopTimer_, &QTimer::timeout, this, [this] {
        // Encoders that were never reported gone: their sources end all the
        // same; each job removes its output when its encoder is gone at last.
        for (const auto& slot : slots_)
            if (slot->In(TSourceJob::TStage::Stopping)) EndStoppedSource(*slot);
        FinishStopping();
    });
}

// The slots go first: their jobs kill running encoders, their graphs stop.
// The records are written before anything the writer calls back goes.
TConversionDriver::~TConversionDriver()
{
    slots_.clear();
    records_.Flush();
    records_.OnNotSaved = nullptr;
}

bool TConversionDriver::IsBusy() const { return batchRunning_ || stopping_ || manualJob_.Busy(); }

int TConversionDriver::CurrentIndex() const
{
    const QList<int> running = SourcesInFlight();
    return running.isEmpty() ? -1 : running.first();
}

QList<int> TConversionDriver::SourcesInFlight() const
{
    QList<int> running;
    for (const auto& slot : slots_)
        if (slot->Job) running << slot->Job->Index;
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
        if (slot->Encoder.Process().Active()) ids << slot->Encoder.Process().ProcessId();
    return ids;
}

bool TConversionDriver::StillAt(const TSlot& slot, quint64 stamp, int index) const
{
    return IsCurrent(stamp) && slot.Index() == index;
}

void TConversionDriver::MakeSlots(int count)
{
    // Idle slots of an earlier batch go: nothing of theirs is in flight.
    slots_.resize(std::min<size_t>(slots_.size(), size_t(count)));
    while (slots_.size() < size_t(count)) {
        auto made = std::make_unique<TSlot>(settings_);
        TSlot& slot = *made;
        if (SlotSetup) SlotSetup(slot.Graph, slot.Encoder);
        connect(&slot.Graph, &TExtractionGraph::Built, this, [this, &slot](quint64 stamp, const TBuildResult& built) {
            if (batchRunning_ && slot.Building && stamp == slot.BuildStamp) OnBuilt(slot, built);
        });
        connect(&slot.Graph, &TExtractionGraph::EndOfStream, this,
                [this, &slot](quint64 stamp) { OnEndOfStream(slot, stamp); });
        connect(&slot.Graph, &TExtractionGraph::StreamError, this,
                [this, &slot](quint64 stamp, const TFailure& failure, const QString&) { OnStreamError(slot, stamp, failure); });
        slot.Encoder.OnFinished = [this, &slot](const TEncodeOutcome& outcome) { OnEncodeFinished(slot, outcome); };
        slot.Encoder.OnPercentage = [this, &slot](int percentage) { OnEncodePercentage(slot, percentage); };
        slots_.push_back(std::move(made));
    }
}

bool TConversionDriver::StartBatch()
{
    if (IsBusy() || sources_.isEmpty()) return false;
    MakeSlots(std::min<int>(JobCount(), int(sources_.size())));
    planner_.StartBatch();
    questions_.Clear();
    qint64 total = 0;
    for (const auto& entry : sources_) total += entry->Duration;
    progress_.Start(total, Now());
    summary_ = {};
    halted_.reset();
    ++batchStamp_;
    batchRunning_ = true;
    startOrder_ = StartOrder();
    next_ = 0;
    ended_ = 0;
    FillSlots();
    return true;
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
    // Two sources with one base name in one folder would meet at one WAV name.
    const QString wavPath = WavPathFor(sources_.at(startOrder_[next_])->SourcePath);
    for (const auto& slot : slots_)
        if (slot->Job && WavPathFor(sources_.at(slot->Job->Index)->SourcePath) == wavPath) return false;
    return true;
}

void TConversionDriver::FillSlots()
{
    fillDue_ = false;
    if (!batchRunning_) return;
    if (ended_ >= sources_.size()) return CompleteBatch();
    const quint64 stamp = batchStamp_;
    for (const auto& slot : slots_) {
        if (slot->Job) continue;
        if (!NextSourceMayStart()) break;
        StartSource(*slot, startOrder_[next_++]);
        if (!IsCurrent(stamp)) return;
    }
}

void TConversionDriver::StartSource(TSlot& slot, int index)
{
    slot.Job.emplace(index);
    ShowRunningFiles();
    observer_.SourceStarted(index, sources_.at(index)->SourcePath);
    PlanOutput(slot);
}

void TConversionDriver::PlanOutput(TSlot& slot)
{
    TSourceJob& job = *slot.Job;
    // The settings as they stand now decide the MP3's name and folder.
    job.Plan.Settings = settings_.Encoder;
    // A source without chapters makes one MP3 all the same.
    if (job.Plan.Settings.SplitChapters && sources_.at(job.Index)->Chapters.size() >= 2) return PlanChapters(slot);
    const TOutputPlanner::TPlan plan = planner_.Plan(*sources_.at(job.Index));
    if (plan.Failure) return Fail(slot, *plan.Failure);
    job.Plan.Mp3Path = plan.Mp3Path;
    job.Plan.Incomplete = plan.Incomplete;
    if (plan.Step != TOutputPlanner::TStep::Ask) return TakeStep(slot, plan.Step);
    const quint64 stamp = batchStamp_;
    const int index = job.Index;
    const QString path = plan.Mp3Path;
    const bool incomplete = plan.Incomplete;
    questions_.Ask(
        index, path,
        [this, path, incomplete] { return planner_.StepFor(path, incomplete) == TOutputPlanner::TStep::Ask; },
        [this, &slot, stamp, index, path, incomplete](std::optional<TOverwriteAnswer> answer) {
            if (!StillAt(slot, stamp, index)) return;
            // A "to all" answer given meanwhile, or the file has gone: nobody is asked.
            if (!answer) return TakeStep(slot, planner_.StepFor(path, incomplete));
            TakeStep(slot, planner_.TakeAnswer(*answer) ? TOutputPlanner::TStep::Replace : TOutputPlanner::TStep::Keep);
        });
}

void TConversionDriver::TakeStep(TSlot& slot, TOutputPlanner::TStep step)
{
    switch (step) {
    case TOutputPlanner::TStep::Keep: return KeepExisting(slot);
    case TOutputPlanner::TStep::Replace: slot.Job->Plan.MayReplace = true; break;
    case TOutputPlanner::TStep::Write:
    case TOutputPlanner::TStep::Ask: slot.Job->Plan.MayReplace = false; break;
    }
    BeginExtraction(slot);
}

void TConversionDriver::PlanChapters(TSlot& slot)
{
    TSourceJob& job = *slot.Job;
    const TSourceEntry& entry = *sources_.at(job.Index);
    const QList<TOutputPlanner::TPlan> plans = planner_.PlanChapters(entry);
    job.Plan.Mp3Path = planner_.ChapterFolder(entry);
    if (!plans.isEmpty() && plans.first().Failure) return Fail(slot, *plans.first().Failure);
    for (qsizetype i = 0; i < plans.size(); ++i) {
        const TChapter& chapter = entry.Chapters[i];
        TChapterJob part;
        part.Result.Number = int(i + 1);
        part.Result.Count = int(plans.size());
        part.Result.Title = chapter.Title;
        part.Result.Start = chapter.Start;
        part.Result.End = chapter.End;
        part.Result.Mp3Path = plans[i].Mp3Path;
        part.Performer = chapter.Performer;
        part.Incomplete = plans[i].Incomplete;
        job.Chapters.push_back(std::move(part));
    }
    DecideChapters(slot, 0);
}

void TConversionDriver::DecideChapters(TSlot& slot, size_t from)
{
    TSourceJob& job = *slot.Job;
    const auto take = [](TChapterJob& chapter, TOutputPlanner::TStep step) {
        chapter.Keep = step == TOutputPlanner::TStep::Keep;
        chapter.MayReplace = step == TOutputPlanner::TStep::Replace;
    };
    for (size_t i = from; i < job.Chapters.size(); ++i) {
        TChapterJob& chapter = job.Chapters[i];
        const QString path = chapter.Result.Mp3Path;
        const bool incomplete = chapter.Incomplete;
        // A "to all" answer to an earlier chapter's question holds for this one.
        const TOutputPlanner::TStep step = planner_.StepFor(path, incomplete);
        if (step != TOutputPlanner::TStep::Ask) {
            take(chapter, step);
            continue;
        }
        const quint64 stamp = batchStamp_;
        const int index = job.Index;
        questions_.Ask(
            index, path,
            [this, path, incomplete] { return planner_.StepFor(path, incomplete) == TOutputPlanner::TStep::Ask; },
            [this, &slot, stamp, index, path, incomplete, i, take](std::optional<TOverwriteAnswer> answer) {
                if (!StillAt(slot, stamp, index)) return;
                TOutputPlanner::TStep decided = planner_.StepFor(path, incomplete);
                if (answer) decided = planner_.TakeAnswer(*answer) ? TOutputPlanner::TStep::Replace : TOutputPlanner::TStep::Keep;
                take(slot.Job->Chapters[i], decided);
                DecideChapters(slot, i + 1);
            });
        return;
    }
    const bool keepAll = std::all_of(job.Chapters.begin(), job.Chapters.end(), [](const TChapterJob& c) { return c.Keep; });
    if (keepAll) return KeepExisting(slot);
    BeginExtraction(slot);
}

void TConversionDriver::KeepExisting(TSlot& slot)
{
    for (TChapterJob& chapter : slot.Job->Chapters) {
        chapter.Result.Outcome = TOutcome::Skipped;
        chapter.Ended = true;
    }
    // Not extracted: what a killed run left at its WAV path goes all the same.
    RemoveLeftoverSourceWav(sources_.at(slot.Index())->SourcePath);
    TSourceResult kept;
    kept.Outcome = TSourceResult::TOutcome::Skipped;
    kept.Mp3Path = slot.Job->Plan.Mp3Path;
    FinishSource(slot, kept);
}

void TConversionDriver::BeginExtraction(TSlot& slot)
{
    slot.Job->Stage = TSourceJob::TStage::Extracting;
    TSourceEntry& listed = *sources_.at(slot.Index());
    // What the list's probe found holds while the file is as it was then; a
    // file changed since is probed again, off this thread, before it is read.
    if (IsAsProbed(listed)) return ExtractProbed(slot);
    const quint64 stamp = batchStamp_;
    const int index = slot.Index();
    auto probed = std::make_shared<TSourceEntry>(listed);
    reprobes_.start([this, &slot, stamp, index, probed] {
        const TProbeResult found = ProbeMedia(probed->SourcePath);
        TakeProbe(*probed, found);
        const bool playable = found.Playable();
        QMetaObject::invokeMethod(
            this,
            [this, &slot, stamp, index, probed, playable] {
                if (!StillAt(slot, stamp, index)) return;
                // An unplayable file goes on all the same: its extraction says what is wrong with it now.
                if (playable) *sources_.at(index) = *probed;
                ExtractProbed(slot);
            },
            Qt::QueuedConnection);
    });
}

void TConversionDriver::ExtractProbed(TSlot& slot)
{
    TSourceJob& job = *slot.Job;
    TSourceEntry entry = *sources_.at(job.Index);
    if (!audioTrackOverride_.isEmpty()) {
        entry.AudioChoice = FindAudioStream(entry.AudioStreams, audioTrackOverride_);
        if (entry.AudioChoice == 0)
            return Fail(slot, TFailure(TFailureReason::NoSuchAudioTrack, entry.SourcePath, audioTrackOverride_));
    } else {
        entry.AudioChoice = ChosenAudioStream(entry, PreferredAudioLanguages(settings_.Encoder));
    }
    if (entry.AudioChoice > 0) job.AudioTrack = entry.AudioStreams.at(entry.AudioChoice - 1);
    slot.Graph.SetMeasuresLoudness(MeasuresLoudness(settings_.Encoder));
    // The graph opens the source on its own threads; Built comes back here.
    try {
        slot.BuildStamp = slot.Graph.StartBuild(entry, planner_.OutputFolderFor(entry));
        slot.Building = true;
        // Once the graph has taken the source's stamp: a change from here on is seen.
        observer_.SourceProgressChanged(job.Index, TSourceStage::Extracting, 0);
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
        if (failure.Path.isEmpty()) failure.Path = sources_.at(slot.Index())->SourcePath;
        // Another run converts it right now: that run makes its MP3, nothing failed.
        if (failure.Reason == TFailureReason::InUseByOtherRun) {
            TSourceResult skipped;
            skipped.Outcome = TSourceResult::TOutcome::Skipped;
            skipped.Failure = failure;
            return FinishSource(slot, skipped);
        }
        return Fail(slot, failure);
    }
    slot.Job->Duration = built.Duration;
    UpdateWatching();
}

void TConversionDriver::OnEndOfStream(TSlot& slot, quint64 stamp)
{
    // Only the graph the driver is watching ends an extraction.
    if (stamp != slot.Graph.Job() || !slot.In(TSourceJob::TStage::Extracting) || !batchRunning_) return;
    slot.Job->Extracted = slot.Graph.FinishExtraction();
    slot.Job->ShortDecoding = slot.Job->IncompleteDecoding(*sources_.at(slot.Job->Index));
    slot.Job->Stage = TSourceJob::TStage::Encoding;
    UpdateWatching();
    if (slot.Job->Split()) return CutChapters(slot);
    EncodeExtractedWave(slot);
}

void TConversionDriver::OnStreamError(TSlot& slot, quint64 stamp, const TFailure& failure)
{
    if (stamp != slot.Graph.Job() || !slot.In(TSourceJob::TStage::Extracting) || !batchRunning_) return;
    slot.Graph.Stop();
    slot.DiscardGraphWav();
    Fail(slot, failure);
}

void TConversionDriver::EncodeExtractedWave(TSlot& slot)
{
    TSourceJob& job = *slot.Job;
    const TSourceEntry& entry = *sources_.at(job.Index);
    // The settings as they stand now give the encoder its options.
    job.EncodedWith = settings_.Encoder;
    TEncodeRequest request;
    request.WavPath = job.Extracted->Wav.Path();
    request.SourcePath = entry.SourcePath;
    request.Mp3Path = job.Plan.Mp3Path;
    request.MayReplace = job.Plan.MayReplace;
    request.Encoder = job.EncodedWith;
    if (job.ShortDecoding) request.IncompleteBecause = FailureCode(job.ShortDecoding->Reason);
    request.Loudness = job.Extracted->Tags.Loudness;
    if (job.EncodedWith->CopyTags) {
        TSourceTags tags = job.Extracted->Tags;
        // The figures of the sound as encoded, and none unless asked for
        // (the loudness may have been measured only to normalise it).
        tags.Loudness = TaggedLoudness(*job.EncodedWith, request.Loudness);
        // Something to see in a player: the file's name, and nothing else invented.
        if (tags.IsEmpty()) tags.Title = QFileInfo(entry.SourcePath).completeBaseName();
        request.Tags = tags;
    }
    // Records nothing reads back: a program folder or settings file that cannot
    // be written must not stop the batch.
    records_.Record(settings_.Program, {request.WavPath}, QFileInfo(request.WavPath).absolutePath() + QLatin1Char('/'));
    observer_.SourceEncoding(job.Index, request.WavPath, request.Mp3Path, EncoderOptionsFor(request, settings_.Encoder));
    // The outcome comes back through OnEncodeFinished, at once when nothing runs.
    slot.Encoder.Encode(request);
}

void TConversionDriver::CutChapters(TSlot& slot)
{
    TSourceJob& job = *slot.Job;
    // The settings as they stand now give the encoder its options, for every chapter.
    job.EncodedWith = settings_.Encoder;
    // Where the extraction found the chapters in the sound it wrote; where it
    // found others than the probe, the times the plan was made with.
    const TChapterList& found = job.Extracted->Tags.Chapters;
    const bool extracted = found.size() == qsizetype(job.Chapters.size());
    QList<qint64> starts;
    for (size_t i = 0; i < job.Chapters.size(); ++i) {
        starts << (extracted ? found[qsizetype(i)].Start : job.Chapters[i].Result.Start);
        if (extracted && job.Chapters[i].Performer.isEmpty()) job.Chapters[i].Performer = found[qsizetype(i)].Performer;
    }
    // The worker reads the whole and then removes it; nobody else touches it meanwhile.
    auto whole = std::make_shared<TOwnWavFile>(std::move(job.Extracted->Wav));
    const bool measure = WritesReplayGain(*job.EncodedWith);
    // The seams are encoded with the sound around them where lame writes the
    // header that tells players to drop it again (not with -t).
    const QStringList options = EncoderOptionList(*job.EncodedWith, 0);
    const bool header = !options.contains(QStringLiteral("-t"));
    const int leadIn = header ? kChapterLeadIn : 0;
    const int leadOut = header ? kChapterLeadOut : 0;
    const quint64 stamp = batchStamp_;
    const int index = job.Index;
    reprobes_.start([this, &slot, stamp, index, whole, starts, measure, leadIn, leadOut] {
        auto cut = std::make_shared<TWavParts>(CutWavParts(*whole, starts, measure, leadIn, leadOut));
        whole->Discard();
        QMetaObject::invokeMethod(
            this,
            [this, &slot, stamp, index, cut] {
                // A stopped batch's parts go with `cut`.
                if (StillAt(slot, stamp, index) && slot.In(TSourceJob::TStage::Encoding)) OnChaptersCut(slot, *cut);
            },
            Qt::QueuedConnection);
    });
}

void TConversionDriver::OnChaptersCut(TSlot& slot, TWavParts& cut)
{
    TSourceJob& job = *slot.Job;
    const TSourceEntry& entry = *sources_.at(job.Index);
    if (cut.Failed())
        return Fail(slot, FileFailure(cut.ErrorPath, TFileAction::Write, cut.ErrorCode, cut.Error));
    for (size_t i = 0; i < job.Chapters.size(); ++i) {
        TChapterJob& chapter = job.Chapters[i];
        if (i < cut.Parts.size()) {
            TWavPart& part = cut.Parts[i];
            chapter.Wav = std::move(part.Wav);
            chapter.Loudness = part.Loudness;
            chapter.LeadIn = part.LeadIn;
            chapter.LeadOut = part.LeadOut;
            chapter.Result.Start = part.Start;
            chapter.Result.End = part.Start + part.Length;
            continue;
        }
        // The sound ended before this chapter began: it is missing.
        if (chapter.Keep) continue;
        TFailure missing(TFailureReason::ChaptersMissing, entry.SourcePath, QString::number(chapter.Result.Number));
        missing.Decoded = job.Extracted->Decoded;
        missing.Expected = job.ShortDecoding && job.ShortDecoding->Expected > 0 ? job.ShortDecoding->Expected : entry.Duration;
        chapter.Result.Failure = missing;
        chapter.Result.Outcome = TOutcome::Failed;
        chapter.Ended = true;
    }
    cut.Parts.clear();
    job.ChapterEncoding = 0;
    EncodeNextChapter(slot);
}

void TConversionDriver::EncodeNextChapter(TSlot& slot)
{
    TSourceJob& job = *slot.Job;
    while (job.ChapterEncoding < job.Chapters.size()) {
        TChapterJob& chapter = job.Chapters[job.ChapterEncoding];
        if (chapter.Keep && !chapter.Ended) {
            chapter.Wav.Discard();
            chapter.Result.Outcome = TOutcome::Skipped;
            chapter.Ended = true;
        }
        if (!chapter.Ended) break;
        ++job.ChapterEncoding;
    }
    if (job.ChapterEncoding >= job.Chapters.size()) return FinishChapters(slot);
    const TSourceEntry& entry = *sources_.at(job.Index);
    TChapterJob& chapter = job.Chapters[job.ChapterEncoding];
    TEncodeRequest request;
    request.WavPath = chapter.Wav.Path();
    request.SourcePath = entry.SourcePath;
    request.Mp3Path = chapter.Result.Mp3Path;
    request.MayReplace = chapter.MayReplace;
    request.Encoder = job.EncodedWith;
    request.LeadIn = chapter.LeadIn;
    request.LeadOut = chapter.LeadOut;
    // Normalised by the whole source's loudness, the same for every chapter, so the joins stay as in the source.
    request.Loudness = job.Extracted->Tags.Loudness;
    // The sound stopped in the last chapter that has any.
    const bool lastWithSound = std::none_of(job.Chapters.begin() + qsizetype(job.ChapterEncoding) + 1, job.Chapters.end(),
                                            [](const TChapterJob& c) { return c.Wav.IsOpen(); });
    if (job.ShortDecoding && lastWithSound) request.IncompleteBecause = FailureCode(job.ShortDecoding->Reason);
    if (job.EncodedWith->CopyTags) {
        // A track of the album that the source is.
        TSourceTags tags = job.Extracted->Tags;
        tags.Album = tags.Title.isEmpty() ? QFileInfo(entry.SourcePath).completeBaseName() : tags.Title;
        tags.Title = chapter.Result.Title.isEmpty() ? QFileInfo(chapter.Result.Mp3Path).completeBaseName() : chapter.Result.Title;
        if (!chapter.Performer.isEmpty()) tags.Artist = chapter.Performer;
        tags.Track = unsigned(chapter.Result.Number);
        tags.TrackCount = unsigned(chapter.Result.Count);
        tags.Chapters.clear();
        // The figures of the sound as encoded, and none unless asked for.
        const double scale = NormalizingScale(*job.EncodedWith, request.Loudness);
        tags.AlbumLoudness = WritesReplayGain(*job.EncodedWith) ? ScaledLoudness(request.Loudness, scale) : TLoudness{};
        tags.Loudness = tags.AlbumLoudness.Measured ? ScaledLoudness(chapter.Loudness, scale) : TLoudness{};
        request.Tags = tags;
    }
    records_.Record(settings_.Program, {request.WavPath}, QFileInfo(request.WavPath).absolutePath() + QLatin1Char('/'));
    observer_.SourceEncoding(job.Index, request.WavPath, request.Mp3Path, EncoderOptionsFor(request, settings_.Encoder));
    slot.Encoder.Encode(request);
}

void TConversionDriver::OnChapterEncoded(TSlot& slot, const TEncodeOutcome& outcome)
{
    TSourceJob& job = *slot.Job;
    TChapterJob& chapter = job.Chapters[job.ChapterEncoding];
    chapter.Wav.Discard();
    chapter.Ended = true;
    chapter.Result.Outcome = outcome.Kind;
    chapter.Result.Mp3Path = outcome.Mp3Path;
    chapter.Result.Failure = outcome.Failure;
    chapter.Result.TagSummary = outcome.TagSummary;
    if (outcome.Kind == TOutcome::Converted) {
        planner_.Written(outcome.Mp3Path);
        chapter.Written = true;
        // Marked as incomplete when it was written: it stays, and does not count as converted.
        if (job.ShortDecoding && std::none_of(job.Chapters.begin() + qsizetype(job.ChapterEncoding) + 1, job.Chapters.end(),
                                              [](const TChapterJob& c) { return c.Wav.IsOpen(); })) {
            chapter.Result.Outcome = TOutcome::Failed;
            chapter.Result.Failure = job.ShortDecoding;
        }
    }
    ++job.ChapterEncoding;
    EncodeNextChapter(slot);
}

void TConversionDriver::FinishChapters(TSlot& slot)
{
    TSourceJob& job = *slot.Job;
    TSourceResult result;
    result.Mp3Path = job.Plan.Mp3Path;
    QStringList missing;
    std::optional<TFailure> failure;
    bool converted = false;
    for (const TChapterJob& chapter : job.Chapters) {
        const TChapterResult& row = chapter.Result;
        if (row.Outcome == TOutcome::Converted) converted = true;
        if (row.Outcome != TOutcome::Failed) continue;
        if (row.Failure && row.Failure->Reason == TFailureReason::ChaptersMissing) missing << row.Failure->Detail;
        if (!failure) failure = row.Failure.value_or(TFailure(TFailureReason::Unknown));
    }
    if (failure) {
        result.Outcome = TOutcome::Failed;
        // A cut-short source says which of its chapters its sound did not reach.
        if (!missing.isEmpty()) {
            failure = TFailure(TFailureReason::ChaptersMissing, sources_.at(job.Index)->SourcePath, missing.join(QStringLiteral(", ")));
            failure->Decoded = job.Extracted ? job.Extracted->Decoded : -1;
            failure->Expected = job.ShortDecoding && job.ShortDecoding->Expected > 0 ? job.ShortDecoding->Expected
                                                                                      : sources_.at(job.Index)->Duration;
        }
        result.Failure = failure;
    } else {
        result.Outcome = converted ? TOutcome::Converted : TOutcome::Skipped;
    }
    job.Mp3Written = converted;
    ReportAndFinish(slot, result);
}

void TConversionDriver::ReportNotSaved()
{
    for (const QString& text : records_.TakeNotSaved()) Q_EMIT RecordNotSaved(text);
}

void TConversionDriver::OnEncodeFinished(TSlot& slot, const TEncodeOutcome& outcome)
{
    // A killed encoder is gone: its job has removed what it wrote.
    if (slot.In(TSourceJob::TStage::Stopping)) {
        // The MP3 had taken its name before the stop reached its finishing: it stands.
        if (outcome.Kind == TOutcome::Converted) planner_.Written(outcome.Mp3Path);
        EndStoppedSource(slot, outcome.Kind == TOutcome::Converted ? outcome.Mp3Path : QString());
        return FinishStopping();
    }
    if (!batchRunning_ || !slot.In(TSourceJob::TStage::Encoding) || outcome.Kind == TOutcome::Stopped) return;
    TSourceJob& job = *slot.Job;
    TSourceResult result;
    result.Outcome = outcome.Kind;
    result.Mp3Path = outcome.Mp3Path;
    result.Failure = outcome.Failure;
    result.TagSummary = outcome.TagSummary;
    if (outcome.Kind == TOutcome::Halted) return Halt(slot, result);
    if (job.Split()) return OnChapterEncoded(slot, outcome);
    job.DiscardWav();
    if (result.Outcome == TOutcome::Converted) {
        planner_.Written(result.Mp3Path);
        job.Mp3Written = true;
        // The MP3 stays, with what could be decoded; the source does not count as converted.
        if (job.ShortDecoding) {
            result.Outcome = TOutcome::Failed;
            result.Failure = job.ShortDecoding;
        }
    }
    ReportAndFinish(slot, result);
}

void TConversionDriver::Fail(TSlot& slot, const TFailure& failure)
{
    TSourceResult failed;
    failed.Failure = failure;
    ReportAndFinish(slot, failed);
}

void TConversionDriver::ReportAndFinish(TSlot& slot, TSourceResult result)
{
    slot.Job->Stage = TSourceJob::TStage::Reporting;
    UpdateWatching();
    const bool quiet = settings_.Encoder.QuietErrors && result.Outcome == TSourceResult::TOutcome::Failed;
    if (!result.Failure || quiet) return FinishSource(slot, result);
    // The slot takes no new source until the user has seen what went wrong.
    const quint64 stamp = batchStamp_;
    const int index = slot.Index();
    questions_.Report(index, *result.Failure, [this, &slot, stamp, index, result] {
        if (StillAt(slot, stamp, index)) FinishSource(slot, result);
    });
}

void TConversionDriver::FinishSource(TSlot& slot, TSourceResult result)
{
    TSourceJob& job = *slot.Job;
    const int index = job.Index;
    const TSourceEntry& entry = *sources_.at(index);
    job.FillResult(result, entry);
    switch (result.Outcome) {
    case TSourceResult::TOutcome::Converted: ++summary_.Converted; break;
    case TSourceResult::TOutcome::Skipped: ++summary_.Skipped; break;
    default: ++summary_.Failed; break;
    }
    if (result.Outcome != TSourceResult::TOutcome::Converted) summary_.NotConverted << result;
    // Nothing was written there: a later source of that name may take it.
    if (!job.Split() && !job.Mp3Written && !job.Plan.Mp3Path.isEmpty()) planner_.Release(job.Plan.Mp3Path);
    for (const TChapterJob& chapter : job.Chapters)
        if (!chapter.Written) planner_.Release(chapter.Result.Mp3Path);
    progress_.SetDone(progress_.Done() + entry.Duration);
    job.DiscardWav();
    slot.Job.reset();
    ++ended_;
    UpdateWatching();
    observer_.SourceEnded(index, result);
    Q_EMIT SourceEnded(index);
    if (!SourcesInFlight().isEmpty()) ShowRunningFiles();
    QueueFillSlots();
}

void TConversionDriver::Halt(TSlot& slot, TSourceResult result)
{
    // The encoder cannot be run: the batch ends here, and what it wrote goes.
    const int index = slot.Index();
    slot.Job->DiscardWav();
    slot.Job.reset();
    result.Outcome = TSourceResult::TOutcome::Halted;
    result.SourcePath = sources_.at(index)->SourcePath;
    halted_ = qMakePair(index, result);
    summary_.Halted = true;
    summary_.HaltedBy = result.Failure;
    StopRunning();
    StopSlots(&slot, TEnding::Halted);
}

void TConversionDriver::CompleteBatch()
{
    progress_.Complete();
    // Not busy any more: the front end shows its idle state with the end of the batch.
    batchRunning_ = false;
    ++batchStamp_;
    observer_.ProgressChanged(progress_.PerMille());
    // The full bar stays until the front end has told the end of the batch;
    // it clears its display itself.
    progress_.Reset();
    EndBatch(false);
}

void TConversionDriver::StopRunning()
{
    batchRunning_ = false;
    fillDue_ = false;
    ++batchStamp_;
    questions_.Clear();
    UpdateWatching();
}

bool TConversionDriver::Stop()
{
    if (!batchRunning_) return false;
    StopRunning();
    progress_.Reset();
    observer_.ProgressChanged(progress_.PerMille());
    StopSlots(nullptr, TEnding::Stopped);
    return true;
}

void TConversionDriver::StopSlots(const TSlot* except, TEnding ending)
{
    ending_ = ending;
    stopping_ = true;
    bool waiting = false;
    for (const auto& slot : slots_) {
        if (slot.get() == except || !slot->Job) continue;
        try {
            if (slot->Encoder.Busy()) slot->Encoder.Stop();
            if (slot->Graph.IsRunning() || slot->Graph.IsBuilding()) slot->Graph.Stop();
            slot->Building = false;
            slot->DiscardGraphWav();
            // The killed encoder may still hold it open: the name goes all the same.
            slot->Job->DiscardWav();
        } catch (const std::exception&) {
            // Whatever failed, this source is over.
        }
        // Only what the encoder wrote goes, once it is gone; the MP3 it was meant to replace stays.
        if (slot->Encoder.Busy()) {
            slot->Job->Stage = TSourceJob::TStage::Stopping;
            waiting = true;
        } else {
            EndStoppedSource(*slot);
        }
    }
    if (waiting)
        stopTimer_.start(StopWait);
    else
        FinishStopping();
}

void TConversionDriver::EndStoppedSource(TSlot& slot, const QString& written)
{
    if (!slot.Job) return;
    slot.Job->DiscardWav();
    TSourceResult stopped;
    stopped.Outcome = written.isEmpty() ? TSourceResult::TOutcome::Stopped : TSourceResult::TOutcome::Converted;
    stopped.Mp3Path = written;
    if (slot.Job->Split()) {
        // Its chapters so far; the source itself is not converted.
        for (TChapterJob& chapter : slot.Job->Chapters) {
            TChapterResult row = chapter.Result;
            if (!chapter.Ended) {
                const bool current = !written.isEmpty() && written == chapter.Result.Mp3Path;
                row.Outcome = current ? TOutcome::Converted : TOutcome::Stopped;
                row.Failure.reset();
            }
            stopped.Chapters << row;
        }
        stopped.Outcome = TSourceResult::TOutcome::Stopped;
        stopped.Mp3Path = slot.Job->Plan.Mp3Path;
    } else if (!written.isEmpty()) {
        ++summary_.Converted;
    }
    stopped.SourcePath = sources_.at(slot.Job->Index)->SourcePath;
    const int index = slot.Job->Index;
    slot.Job.reset();
    observer_.SourceEnded(index, stopped);
}

void TConversionDriver::FinishStopping()
{
    if (!stopping_) return;
    for (const auto& slot : slots_)
        if (slot->In(TSourceJob::TStage::Stopping)) return;
    stopping_ = false;
    stopTimer_.stop();
    if (ending_ == TEnding::Halted) {
        if (halted_) observer_.SourceEnded(halted_->first, halted_->second);
        return EndBatch(false);
    }
    observer_.RemainingTimeChanged(QString());
    observer_.CurrentSourceChanged(QString());
    EndBatch(true);
}

void TConversionDriver::EndBatch(bool stopped)
{
    batchRunning_ = false;
    fillDue_ = false;
    ++batchStamp_;
    questions_.Clear();
    UpdateWatching();
    // What the batch recorded is on disk before anyone hears it has ended.
    records_.Flush();
    ReportNotSaved();
    summary_.Stopped = stopped;
    observer_.BatchEnded(summary_);
    Q_EMIT BatchEnded(stopped);
}

bool TConversionDriver::AnswerOverwrite(quint64 id, TOverwriteAnswer answer) { return questions_.Answer(id, answer); }

bool TConversionDriver::AcknowledgeFailure(quint64 id) { return questions_.Acknowledge(id); }

void TConversionDriver::OnProgressTick()
{
    bool moved = false;
    for (const auto& slot : slots_) {
        qint64 position = 0;
        if (!slot->In(TSourceJob::TStage::Extracting) || !slot->Graph.IsRunning() || !slot->Graph.CurrentPosition(&position))
            continue;
        TSourceJob& job = *slot->Job;
        if (job.Duration <= 0) continue;
        job.ExtractedPart = TBatchProgress::ExtractionWeight(position);
        moved = true;
        observer_.SourceProgressChanged(job.Index, TSourceStage::Extracting,
                                        int(std::clamp<qint64>(position * 100 / job.Duration, 0, 100)));
    }
    if (moved) UpdateProgress();
}

void TConversionDriver::OnRemainingTick() { ShowRemaining(); }

void TConversionDriver::OnEncodePercentage(TSlot& slot, int percentage)
{
    if (!batchRunning_ || !slot.In(TSourceJob::TStage::Encoding)) return;
    TSourceJob& job = *slot.Job;
    if (job.Split() && job.ChapterEncoding < job.Chapters.size()) {
        // The chapters' encoders in turn make one encoding of the whole.
        qint64 done = 0, total = 0;
        for (size_t i = 0; i < job.Chapters.size(); ++i) {
            const qint64 length = std::max<qint64>(job.Chapters[i].Result.End - job.Chapters[i].Result.Start, 0);
            total += length;
            if (i < job.ChapterEncoding) done += length;
            if (i == job.ChapterEncoding) done += length * percentage / 100;
        }
        if (total > 0) percentage = int(std::clamp<qint64>(done * 100 / total, 0, 100));
    }
    slot.Job->EncodedPart = TBatchProgress::EncodingWeight(slot.Job->Duration, percentage);
    UpdateProgress();
    observer_.SourceProgressChanged(slot.Job->Index, TSourceStage::Encoding, percentage);
    ShowRemaining();
}

void TConversionDriver::UpdateProgress()
{
    qint64 extracted = 0;
    double encoded = 0;
    bool encoding = false;
    for (const auto& slot : slots_) {
        if (slot->In(TSourceJob::TStage::Extracting)) extracted += slot->Job->ExtractedPart;
        if (slot->In(TSourceJob::TStage::Encoding)) {
            encoded += slot->Job->EncodedPart;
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
                                return slot->In(TSourceJob::TStage::Extracting) && !slot->Building;
                            });
    if (!extracting) {
        remainingTimer_.stop();
        progressTimer_.stop();
    } else if (!progressTimer_.isActive()) {
        remainingTimer_.start();
        progressTimer_.start();
    }
}

