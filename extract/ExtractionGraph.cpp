#include "extract/ExtractionGraph.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gst/audio/audio.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Clock.h"
#include "core/FileQueries.h"
#include "core/SourceEntry.h"
#include "core/SourceTags.h"
#include "extract/AutoplugPolicy.h"
#include "extract/ContainerHeader.h"
#include "extract/GstSupport.h"
#include "extract/MediaErrors.h"
#include "extract/SourceChapters.h"
#include "extract/StallWatch.h"
#include "extract/StreamTags.h"
#include "extract/WavPlacement.h"
#include "extract/WavWriter.h"

struct TSinkDescriptor {
    int fd = -1;
    ~TSinkDescriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

// What the streaming threads learn while the graph prerolls. The elements are
// borrowed from the pipeline, which outlives every callback that reads them.
struct TGraphState {
    std::mutex mutex;
    std::condition_variable changed;
    GstElement* pipeline = nullptr;
    GstElement* source = nullptr;
    GstElement* demuxer = nullptr;   // parsebin: the container opened, its streams parsed
    GstElement* decoder = nullptr;   // added for the chosen audio stream, under the mutex
    GstElement* feed = nullptr;   // where the decoded audio goes: the WAV writer
    GstElement* wavFile = nullptr;
    QString wavPath;
    // The graph to tell once the build has settled; cleared under the mutex
    // when the graph lets this build go, so no call reaches a graph that is gone.
    TExtractionGraph* owner = nullptr;
    quint64 job = 0;
    bool prerolled = false;
    // The audio stream to decode: by the id the probe saw, else (a source
    // listed without its streams) 1-based in the order the parser shows them.
    QByteArray wantedId;
    int wantedAudio = 1;
    int audioSeen = 0;          // audio streams shown so far
    bool audioFound = false;    // the chosen audio stream goes to a decoder
    bool audioLinked = false;   // its decoded audio goes to the WAV writer
    bool noMorePads = false;
    bool decoderDone = false;   // the decoder has added every pad it will
    bool noAudioStream = false; // the container's streams are all known, and none is audio
    bool streamsFound = false;   // a demuxer, parser or decoder got plugged
    bool failed = false;
    TFailure failure;
    QString failDetail;
    TShortageWatch shortage;   // from the start of the build
    TSourceTags tags;   // what the source declared so far
    TChapterCollector chapters;

    // The audio that has reached the position branch; only its streaming thread writes.
    std::atomic<qint64> position{-1};   // 100-ns units, -1 before the first buffer
    std::atomic<qint64> soundStart{0};  // where the first buffer lies in the source, 100-ns units
    std::atomic<gint64> lastAudioAt{0};  // g_get_monotonic_time() of the last buffer
    qint64 positionBase = 0;            // up to the last format change
    quint64 framesSinceBase = 0;
    GstAudioInfo audioInfo{};

    // Under the mutex: the graph has opened, or cannot.
    bool Settled() const
    {
        return prerolled || failed || (noMorePads && !audioFound) || noAudioStream || (decoderDone && !audioLinked);
    }

    // Any thread. A change that settles the build is also handed to the graph's thread.
    void Update(const std::function<void()>& change);
};

// Owned by the bus's sync handler; freed by GStreamer once the handler is gone.
struct TGraphBusContext {
    TExtractionGraph* graph;
    quint64 job;
    std::shared_ptr<TGraphState> state;

    // Any thread: queued to the graph's thread; dropped with the graph.
    void Post(bool endOfStream, const TFailure& failure, const QString& detail) const
    {
        TExtractionGraph* target = graph;
        const quint64 stamp = job;
        QMetaObject::invokeMethod(
            target,
            [target, stamp, endOfStream, failure, detail] { target->OnBusMessage(stamp, endOfStream, failure, detail); },
            Qt::QueuedConnection);
    }
};

void TGraphState::Update(const std::function<void()>& change)
{
    {
        std::lock_guard lock(mutex);
        change();
        if (owner && Settled()) {
            TExtractionGraph* target = owner;
            const quint64 stamp = job;
            QMetaObject::invokeMethod(target, [target, stamp] { target->CheckBuild(stamp, false); }, Qt::QueuedConnection);
        }
    }
    changed.notify_all();
}

struct TExtractionGraph::TParts {
    GstElement* source = nullptr;
    GstElement* demuxer = nullptr;
    GstElement* wavEncoder = nullptr;
    GstElement* wavFile = nullptr;
};

namespace {

// Streaming thread.
GstBusSyncReply OnBusSync(GstBus*, GstMessage* message, gpointer data);

// Streaming thread: the first audio stream of the source goes to a decoder of
// its own, whose decoded audio feeds the WAV writer. Nothing between the
// demuxer and the writer changes threads; other streams stay unconnected.
void OnStreamFound(GstElement*, GstPad* pad, gpointer data);
void OnPadAdded(GstElement*, GstPad* pad, gpointer data);
void OnNoMorePads(GstElement*, gpointer data);
void OnDecoderDone(GstElement*, gpointer data);
void OnDemuxerDone(GstElement* demuxer, gpointer data);
void OnDeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data);
GstPadProbeReturn OnPositionData(GstPad*, GstPadProbeInfo* info, gpointer data);

} // namespace

TExtractionGraph::TExtractionGraph(QObject* parent) : QObject(parent)
{
    progressWatch_.setInterval(250);
    connect(&progressWatch_, &QTimer::timeout, this, &TExtractionGraph::WatchProgress);
    buildTimer_.setSingleShot(true);
    connect(&buildTimer_, &QTimer::timeout, this, [this] { CheckBuild(job_, true); });
}

TExtractionGraph::~TExtractionGraph() { Release(); }

GstElement* TExtractionGraph::Pipeline() const { return pipeline_; }

bool TExtractionGraph::MakeParts(TParts& p, TBuildResult& result)
{
    // In graph order, with what the user is told when the element is missing.
    const struct {
        GstElement** slot;
        const char* factory;
        const char* name;
    } stock[] = {
        {&p.source, "filesrc", "source"},
        {&p.demuxer, "parsebin", "demuxer"},
        {&p.wavFile, "fdsink", "wavFile"},
    };
    QString missing, package;
    for (const auto& part : stock) {
        if (!(*part.slot = MakeElement(part.factory, part.name, &missing, &package))) {
            qWarning("Extraction graph: %s", qUtf8Printable(missing));
            result.Failure = TFailure(TFailureReason::ElementMissing, {}, DescriptorShortage());
            result.Failure.Package = package;
            return false;
        }
        gst_bin_add(GST_BIN(pipeline_), *part.slot);
    }
    if ((p.wavEncoder = MakeWavEncoder("wavEncoder", &missing, &package))) {
        SetWavEncoderMeasuresLoudness(p.wavEncoder, measureLoudness_);
    } else {
        qWarning("Extraction graph: %s", qUtf8Printable(missing));
        result.Failure = TFailure(TFailureReason::WavWriterMissing, {}, DescriptorShortage());
        result.Failure.Package = package;
        return false;
    }
    gst_bin_add(GST_BIN(pipeline_), p.wavEncoder);
    return true;
}

bool TExtractionGraph::BeginBuild(const TSourceEntry& entry, const QString& mp3Folder, TBuildResult& result)
{
    result = TBuildResult{};
    // Every build has a stamp of its own, also one that fails at once.
    ++job_;

    // Opening anything but a regular file (a named pipe, a device) can block
    // this thread for good; the probe refused them, but the file may have been
    // replaced since. A source that is not there says so before its WAV path is looked at.
    if (const std::optional<TFailure> unopenable = SourceUnopenable(entry.SourcePath)) {
        result.Failure = *unopenable;
        return false;
    }

    // A source under its own WAV name (a WAV file named in upper case) is no
    // source of ours: nothing is made of it, nor beside it.
    if (IsUnderItsWavName(entry.SourcePath)) {
        result.Failure = TFailure(TFailureReason::WavPathTaken, entry.SourcePath);
        return false;
    }

    const quint64 job = job_;
    Release();
    sourcePath_ = entry.SourcePath;
    sourceAtStart_ = FileStampOf(entry.SourcePath);
    EnsureMediaFramework();
    // The file may have been replaced since the probe by one whose headers
    // would crash its demuxer, or that declares sound no decoder can make.
    header_ = ReadContainerHeader(entry.SourcePath);
    if (!IsAsProbed(entry) && header_.CrashingStreamHeaders) {
        result.Failure = TFailure(TFailureReason::UnsupportedFormat, entry.SourcePath);
        return false;
    }
    if (header_.ImpossibleAudioFormat) {
        result.Failure = TFailure(TFailureReason::DamagedHeader, entry.SourcePath);
        return false;
    }

    GstElement* pipeline = gst_pipeline_new("ExtractionGraph");
    if (!pipeline) {
        result.Failure = TFailure(TFailureReason::ElementMissing);
        return false;
    }
    pipeline_ = GST_ELEMENT(gst_object_ref_sink(pipeline));
    // As fast as the machine decodes: no clock to keep pace with.
    gst_pipeline_use_clock(GST_PIPELINE(pipeline_), nullptr);

    auto failBuild = [&](const TFailure& failure) {
        result.Failure = failure;
        Teardown(false);
        return false;
    };

    TParts p;
    if (!MakeParts(p, result)) return failBuild(result.Failure);

    state_ = std::make_shared<TGraphState>();
    state_->pipeline = pipeline_;
    state_->source = p.source;
    state_->demuxer = p.demuxer;
    state_->feed = p.wavEncoder;
    state_->wavFile = p.wavFile;
    state_->job = job;
    state_->wantedAudio = std::max(entry.AudioChoice, 1);
    if (state_->wantedAudio <= entry.AudioStreams.size())
        state_->wantedId = entry.AudioStreams.at(state_->wantedAudio - 1).Id.toUtf8();
    positionPoint_ = p.wavEncoder;

    g_object_set(p.source, "location", QFile::encodeName(entry.SourcePath).constData(), nullptr);
    g_object_set(p.wavFile, "sync", FALSE, nullptr);

    {
        TGstPtr<GstBus> bus(gst_element_get_bus(pipeline_));
        gst_bus_set_sync_handler(bus.get(), OnBusSync, new TGraphBusContext{this, job, state_},
                                 [](gpointer data) { delete static_cast<TGraphBusContext*>(data); });
    }
    auto connect = [&](GstElement* element, const char* signal, GCallback callback) {
        handlers_.emplace_back(GST_OBJECT(element), g_signal_connect(element, signal, callback, state_.get()));
    };
    connect(p.demuxer, "pad-added", G_CALLBACK(OnStreamFound));
    connect(p.demuxer, "no-more-pads", G_CALLBACK(OnNoMorePads));
    connect(p.demuxer, "deep-element-added", G_CALLBACK(OnDeepElementAdded));
    LeaveOtherStreamsUnparsed(p.demuxer);
    {
        TGstPtr<GstPad> pad(gst_element_get_static_pad(positionPoint_, "sink"));
        positionProbe_ = gst_pad_add_probe(
            pad.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
            OnPositionData, state_.get(), nullptr);
    }

    if (!gst_element_link(p.source, p.demuxer) || !gst_element_link(p.wavEncoder, p.wavFile))
        return failBuild(TFailure(TFailureReason::Unknown));

    int besideError = 0;
    switch (CreateSourceWav(wavFile_, entry.SourcePath, mp3Folder, &besideError)) {
    case TOwnWavFile::TCreateResult::Created: break;
    case TOwnWavFile::TCreateResult::InUse:   // another run of ours converts this source right now
        return failBuild(TFailure(TFailureReason::InUseByOtherRun, entry.SourcePath));
    case TOwnWavFile::TCreateResult::Exists:   // every name it could take is taken
        return failBuild(TFailure(TFailureReason::WavPathTaken, WavPathFor(entry.SourcePath)));
    case TOwnWavFile::TCreateResult::Failed:
        // Say which file and why: the name beside the source, where the user looks for it.
        return failBuild(FileFailure(WavPathFor(entry.SourcePath), TFileAction::Create, besideError,
                                     QString::fromLocal8Bit(std::strerror(besideError))));
    }
    result.WavPath = wavFile_.Path();
    state_->wavPath = result.WavPath;
    sinkFd_ = std::make_shared<TSinkDescriptor>();
    sinkFd_->fd = ::fcntl(wavFile_.Descriptor(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (sinkFd_->fd < 0) {
        const int code = errno;
        return failBuild(FileFailure(wavFile_.Path(), TFileAction::Create, code, QString::fromLocal8Bit(std::strerror(code))));
    }
    g_object_set(p.wavFile, "fd", sinkFd_->fd, nullptr);
    entryDuration_ = entry.Duration;

    // Preroll: the source is opened, demuxed and its audio decoder found, or
    // not. The streaming threads say which; this thread does not wait here.
    if (gst_element_set_state(pipeline_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        state_->Update([&] {
            if (state_->failed) return;
            state_->failed = true;
            // Also when a streaming thread could not be started.
            state_->failure = state_->shortage.Shortage().value_or(TFailure(TFailureReason::UnsupportedFormat));
        });
    }
    return true;
}

void TExtractionGraph::FinishBuild(TBuildResult& result)
{
    {
        std::unique_lock lock(state_->mutex);
        state_->owner = nullptr;   // settled: nothing more to hand over
        if (!state_->prerolled || state_->failed || !state_->audioLinked) {
            TFailure failure(TFailureReason::UnsupportedFormat);   // still not open when the time was up
            if (state_->failed)
                failure = state_->failure;
            else if ((state_->noMorePads && !state_->audioFound) || state_->noAudioStream ||
                     (state_->decoderDone && !state_->audioLinked))
                failure = TFailure(NoAudioOr(state_->streamsFound));
            if (!state_->failDetail.isEmpty()) qWarning("Extraction graph: %s", qUtf8Printable(state_->failDetail));
            lock.unlock();
            // A graph that cannot get going for want of a thread is short of them, not unsupported.
            if (failure.Reason == TFailureReason::UnsupportedFormat)
                if (std::optional<TFailure> shortage = state_->shortage.Shortage()) failure = *shortage;
            result.Failure = failure;
            Teardown(false);
            return;
        }
    }

    gint64 duration = 0;
    if (gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &duration) && duration > 0)
        result.Duration = ToHundredNs(duration);
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        result.Failure = TFailure(TFailureReason::Unknown);
        Teardown(false);
        return;
    }
    running_ = true;
    expectedDuration_ = std::max(entryDuration_, result.Duration);
    endSent_ = false;
    state_->lastAudioAt = g_get_monotonic_time();
    progressWatch_.start();
    result.Ok = true;
    result.Failure = {};
}

TBuildResult TExtractionGraph::Build(const TSourceEntry& entry, const QString& mp3Folder)
{
    TBuildResult result;
    if (!BeginBuild(entry, mp3Folder, result)) return result;
    {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_for(lock, buildTimeLimit_, [&] { return state_->Settled(); });
    }
    FinishBuild(result);
    return result;
}

quint64 TExtractionGraph::StartBuild(const TSourceEntry& entry, const QString& mp3Folder)
{
    TBuildResult result;
    if (!BeginBuild(entry, mp3Folder, result)) {
        const quint64 job = job_;
        QMetaObject::invokeMethod(this, [this, job, result] { Q_EMIT Built(job, result); }, Qt::QueuedConnection);
        return job_;
    }
    pending_ = result;
    building_ = true;
    buildTimer_.start(buildTimeLimit_);
    {
        // From here on the streaming threads hand a settled build over; one
        // that settled already is looked at once this call has returned.
        std::lock_guard lock(state_->mutex);
        state_->owner = this;
        if (state_->Settled()) {
            const quint64 job = job_;
            QMetaObject::invokeMethod(this, [this, job] { CheckBuild(job, false); }, Qt::QueuedConnection);
        }
    }
    return job_;
}

void TExtractionGraph::CheckBuild(quint64 job, bool timeUp)
{
    if (!building_ || job != job_ || !state_) return;   // reported, stopped or replaced
    if (!timeUp) {
        std::lock_guard lock(state_->mutex);
        if (!state_->Settled()) return;
    }
    building_ = false;
    buildTimer_.stop();
    TBuildResult result = std::move(pending_);
    pending_ = {};
    FinishBuild(result);
    Q_EMIT Built(job, result);
}

qint64 TExtractionGraph::DecodedLength() const { return state_ ? state_->position.load() : -1; }

bool TExtractionGraph::CurrentPosition(qint64* position) const
{
    const qint64 reached = running_ && state_ ? state_->position.load() : -1;
    if (reached < 0) return false;
    *position = reached;
    return true;
}

TSourceTags TExtractionGraph::Tags() const
{
    if (!state_) return {};
    std::lock_guard lock(state_->mutex);
    return state_->tags;
}

void TExtractionGraph::ForgetBuild()
{
    // A build that has not settled reports nothing once let go.
    if (state_) {
        std::lock_guard lock(state_->mutex);
        state_->owner = nullptr;
    }
    building_ = false;
    buildTimer_.stop();
    pending_ = {};
}

void TExtractionGraph::Stop()
{
    ForgetBuild();
    running_ = false;
    progressWatch_.stop();
    ShutDownPipeline(pipeline_, KeepAlive());
    sinkFd_.reset();
    FinishWav();
}

std::shared_ptr<void> TExtractionGraph::KeepAlive() const
{
    // The callbacks use the state; the file writer, its descriptor.
    return std::make_shared<std::pair<std::shared_ptr<TGraphState>, std::shared_ptr<TSinkDescriptor>>>(state_, sinkFd_);
}

void TExtractionGraph::WatchProgress()
{
    if (!running_ || !state_) return;
    const std::chrono::milliseconds quiet((g_get_monotonic_time() - state_->lastAudioAt) / 1000);
    const qint64 position = state_->position;
    switch (JudgeStall(quiet, position, expectedDuration_, endSent_, TStallLimits{endStallLimit_, noAudioLimit_})) {
    case TStallVerdict::Flowing: return;
    case TStallVerdict::EndOfSound:
        // All the audio is there: the writer writes what it holds and the WAV is finished.
        endSent_ = true;
        return EndStreamInto(state_->feed);
    case TStallVerdict::Stalled: {
        progressWatch_.stop();
        TFailure stalled(TFailureReason::Stalled);
        stalled.Seconds = int((noAudioLimit_.count() + 999) / 1000);
        stalled.Decoded = position;
        stalled.Expected = expectedDuration_;
        Q_EMIT StreamError(job_, stalled, QString());
    }
    }
}

void TExtractionGraph::FinishWav()
{
    // No thread writes any more: the header gets the sizes of what is on disk.
    // The file stays open, and locked, for whoever takes it.
    if (wavFile_.IsOpen() && !wavFile_.Finalize())
        qWarning("Extraction graph: cannot finish %s", qUtf8Printable(wavFile_.Path()));
}

void TExtractionGraph::Release() { Teardown(true); }

TExtractionResult TExtractionGraph::FinishExtraction()
{
    // Stopped at once, the WAV file is complete and closed for the encoder.
    Stop();
    TExtractionResult result;
    result.Wav = TakeWavFile();
    result.Decoded = std::max<qint64>(DecodedLength(), 0);
    result.Tags = Tags();
    if (state_) {
        const qint64 start = state_->soundStart;
        TChapterCollector chapters;
        {
            std::lock_guard lock(state_->mutex);
            chapters = state_->chapters;
        }
        result.Tags.Chapters = ShiftedChapters(chapters.Chapters(sourcePath_, start + result.Decoded), start);
    }
    result.SourceChanged = FileStampOf(sourcePath_) != sourceAtStart_;
    // The header, read when the graph was built, knows what a damaged file
    // should have held. Its end is read once the sound is out: a download or
    // copy still running grows while it is read, and its end moves with it.
    result.Structure = ReadContainerEnd(sourcePath_, header_);
    return result;
}

void TExtractionGraph::Teardown(bool keepWav)
{
    // Handlers first, so nothing of this build reaches anyone any more.
    if (pipeline_) {
        TGstPtr<GstBus> bus(gst_element_get_bus(pipeline_));
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    }
    for (auto& [object, id] : handlers_) g_signal_handler_disconnect(object, id);
    handlers_.clear();
    ForgetBuild();
    if (positionProbe_) {
        TGstPtr<GstPad> pad(gst_element_get_static_pad(positionPoint_, "sink"));
        gst_pad_remove_probe(pad.get(), positionProbe_);
        positionProbe_ = 0;
    }
    running_ = false;
    progressWatch_.stop();
    ShutDownPipeline(pipeline_, KeepAlive());
    sinkFd_.reset();
    if (keepWav) {
        FinishWav();
        wavFile_.Close();
    } else {
        wavFile_.Discard();
    }
    if (pipeline_) gst_object_unref(pipeline_);
    pipeline_ = nullptr;
    positionPoint_ = nullptr;
    state_.reset();
}

void TExtractionGraph::OnBusMessage(quint64 job, bool endOfStream, const TFailure& failure, const QString& detail)
{
    if (job != job_ || !running_) return;   // a stopped or replaced build
    if (endOfStream) {
        // The writer has seen the last sample: its loudness figures are final.
        if (state_ && positionPoint_) {
            const TLoudness loudness = WavEncoderLoudness(positionPoint_);
            std::lock_guard lock(state_->mutex);
            state_->tags.Loudness = loudness;
        }
        Q_EMIT EndOfStream(job);
    }
    else
        Q_EMIT StreamError(job, failure, detail);
}

namespace {

GstBusSyncReply OnBusSync(GstBus*, GstMessage* message, gpointer data)
{
    auto* context = static_cast<TGraphBusContext*>(data);
    TGraphState& state = *context->state;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(state.pipeline)) state.Update([&] { state.prerolled = true; });
        break;
    case GST_MESSAGE_EOS:
        context->Post(true, {}, {});
        break;
    case GST_MESSAGE_TAG: {
        GstTagList* list = nullptr;
        gst_message_parse_tag(message, &list);
        state.Update([&] {
            MergeTags(state.tags, list);
            state.chapters.Take(message);
        });
        gst_tag_list_unref(list);
        break;
    }
    case GST_MESSAGE_TOC:
        state.Update([&] { state.chapters.Take(message); });
        break;
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        const QString detail = QStringLiteral("%1 (%2)").arg(QString::fromUtf8(error->message),
                                                              QString::fromUtf8(debug ? debug : ""));
        bool streamsFound = false;
        GstElement* decoder = nullptr;
        {
            std::lock_guard lock(state.mutex);
            streamsFound = state.streamsFound;
            decoder = state.decoder;
        }
        const QString reason = SystemReasonIn(debug);
        // Our own branches' errors are ours; the rest say what is wrong with the source.
        const TFailure opening = IsFromReading(GST_MESSAGE_SRC(message), {state.source, state.demuxer, decoder})
                                     ? ClassifyMediaError(error, debug, streamsFound, state.shortage)
                                     : TFailure(TFailureReason::Unknown, {}, reason);
        // Writing the WAV file failed (a full disk): say which file and why.
        TFailure running(TFailureReason::Unknown, {}, reason);
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(state.wavFile) && error->domain == GST_RESOURCE_ERROR) {
            running = TFailure(error->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT ? TFailureReason::DiskFull
                                                                               : TFailureReason::FileNotWritten,
                               state.wavPath,
                               QString::fromUtf8(error->message) +
                                   (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QLatin1Char(')')));
            running.Action = TFileAction::Write;
        }
        g_error_free(error);
        g_free(debug);
        state.Update([&] {
            if (state.failed) return;
            state.failed = true;
            state.failure = opening;
            state.failDetail = detail;
        });
        // A running graph's failure: the driver reports it and goes on.
        context->Post(false, running, detail);
        break;
    }
    default:
        break;
    }
    // Everything has been handed over; a dropped message is ours to unref.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

void OnStreamFound(GstElement*, GstPad* pad, gpointer data)
{
    auto& state = *static_cast<TGraphState*>(data);
    if (!PadCarriesAudio(pad)) return;
    QByteArray id;
    if (gchar* streamId = gst_pad_get_stream_id(pad)) {
        id = streamId;
        g_free(streamId);
    }
    {
        std::lock_guard lock(state.mutex);
        // Only the chosen audio stream is decoded; the others stay unlinked.
        const bool chosen = state.wantedId.isEmpty() || id.isEmpty() ? ++state.audioSeen == state.wantedAudio
                                                                     : id == state.wantedId;
        if (!chosen || state.audioFound || state.failed) return;
    }
    GstElement* decoder = gst_element_factory_make("decodebin", "decoder");
    if (!decoder) {
        state.Update([&] {
            if (state.failed) return;
            state.failed = true;
            state.failure = state.shortage.Shortage().value_or(TFailure(TFailureReason::ElementMissing));
        });
        return;
    }
    GstCaps* raw = gst_caps_new_empty_simple("audio/x-raw");
    g_object_set(decoder, "caps", raw, nullptr);
    gst_caps_unref(raw);
    // The handlers go with the element; they use only the state, which outlives the pipeline.
    g_signal_connect(decoder, "pad-added", G_CALLBACK(OnPadAdded), &state);
    g_signal_connect(decoder, "no-more-pads", G_CALLBACK(OnDecoderDone), &state);
    g_signal_connect(decoder, "deep-element-added", G_CALLBACK(OnDeepElementAdded), &state);
    DecodeWithoutParsingAgain(decoder);
    gst_bin_add(GST_BIN(state.pipeline), decoder);
    {
        std::lock_guard lock(state.mutex);
        state.decoder = decoder;
    }
    TGstPtr<GstPad> decoderSink(gst_element_get_static_pad(decoder, "sink"));
    const bool linked = GST_PAD_LINK_SUCCESSFUL(gst_pad_link(pad, decoderSink.get())) &&
                        gst_element_sync_state_with_parent(decoder);
    state.Update([&] {
        state.audioFound = linked;
        if (!linked && !state.failed) {
            state.failed = true;
            state.failure = TFailure(TFailureReason::Unknown);
        }
    });
}

void OnDecoderDone(GstElement*, gpointer data)
{
    auto& state = *static_cast<TGraphState*>(data);
    state.Update([&] { state.decoderDone = true; });
}

void OnPadAdded(GstElement*, GstPad* pad, gpointer data)
{
    auto& state = *static_cast<TGraphState*>(data);
    GstCaps* caps = PadCaps(pad);
    const bool audio = caps && !gst_caps_is_empty(caps) &&
                       gst_structure_has_name(gst_caps_get_structure(caps, 0), "audio/x-raw");
    if (caps) gst_caps_unref(caps);
    if (!audio) return;
    {
        std::lock_guard lock(state.mutex);
        if (state.audioLinked) return;   // one decoded stream only
    }
    {
        GstCaps* current = gst_pad_get_current_caps(pad);
        FitWavConversion(state.feed, current);
        if (current) gst_caps_unref(current);
    }
    TGstPtr<GstPad> feedSink(gst_element_get_static_pad(state.feed, "sink"));
    const bool linked = GST_PAD_LINK_SUCCESSFUL(gst_pad_link(pad, feedSink.get()));
    state.Update([&] {
        state.audioLinked = linked;
        if (!linked && !state.failed) {
            state.failed = true;
            state.failure = TFailure(TFailureReason::Unknown);
        }
    });
}

GstPadProbeReturn OnPositionData(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    auto& state = *static_cast<TGraphState*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            if (state.audioInfo.rate > 0)
                state.positionBase += qint64(gst_util_uint64_scale(state.framesSinceBase, 10000000, guint64(state.audioInfo.rate)));
            state.framesSinceBase = 0;
            if (!gst_audio_info_from_caps(&state.audioInfo, caps)) gst_audio_info_init(&state.audioInfo);
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    state.lastAudioAt = g_get_monotonic_time();
    if (buffer && state.position < 0 && GST_BUFFER_PTS_IS_VALID(buffer)) {
        // The chapters count from the source's start; the WAV, from its first sound.
        if (GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(event, &segment);
            const guint64 at = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
            if (at != GST_CLOCK_TIME_NONE) state.soundStart = qint64(at / 100);
            gst_event_unref(event);
        }
    }
    if (buffer && state.audioInfo.bpf > 0 && state.audioInfo.rate > 0) {
        state.framesSinceBase += gst_buffer_get_size(buffer) / guint(state.audioInfo.bpf);
        state.position = state.positionBase + qint64(gst_util_uint64_scale(state.framesSinceBase, 10000000,
                                                                            guint64(state.audioInfo.rate)));
    }
    return GST_PAD_PROBE_OK;
}

void OnNoMorePads(GstElement*, gpointer data)
{
    auto& state = *static_cast<TGraphState*>(data);
    state.Update([&] { state.noMorePads = true; });
}

void OnDeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data)
{
    auto& state = *static_cast<TGraphState*>(data);
    const bool demuxer = ElementKlassHas(element, "Demux");
    if (demuxer || ElementKlassHas(element, "Parse") || ElementKlassHas(element, "Decoder"))
        state.Update([&] { state.streamsFound = true; });
    // The demuxer says when it knows all its streams; the stage that parses
    // them does not say when it has shown them all.
    if (demuxer) g_signal_connect(element, "no-more-pads", G_CALLBACK(OnDemuxerDone), &state);
}

void OnDemuxerDone(GstElement* demuxer, gpointer data)
{
    auto& state = *static_cast<TGraphState*>(data);
    bool audio = false;
    GstIterator* pads = gst_element_iterate_src_pads(demuxer);
    GValue item = G_VALUE_INIT;
    while (!audio && gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
        audio = PadCarriesAudio(GST_PAD(g_value_get_object(&item)));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
    if (!audio) state.Update([&] { state.noAudioStream = true; });
}

} // namespace
