#include "extract/GstSupport.h"

#include <QFile>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>

#include "extract/WavWriter.h"

void EnsureMediaFramework()
{
    static const bool ready = [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            qWarning("GStreamer cannot start: %s", error ? error->message : "unknown reason");
            g_clear_error(&error);
            return false;
        }
        RegisterWavWriterElement();
        // Started while threads are still to be had: under a limit on threads
        // there may be none left when a pipeline has to come down.
        StartMediaWorker();
        // mpg123 decodes MPEG audio in about half the time of the libav decoder,
        // with the same samples; at equal rank the libav one would win by name.
        if (GstElementFactory* mpg123 = gst_element_factory_find("mpg123audiodec")) {
            gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(mpg123), GST_RANK_MARGINAL + 1);
            gst_object_unref(mpg123);
        }
        return true;
    }();
    (void)ready;
}

namespace {

std::atomic<bool> pipelineAbandoned{false};

struct TJobDone {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

struct TMediaWorker {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<std::function<void()>, std::shared_ptr<TJobDone>>> jobs;
    bool retired = false;
};

std::mutex workerMutex;
std::shared_ptr<TMediaWorker> currentWorker;

// The worker to use, started when there is none; nullptr when no thread can be had.
std::shared_ptr<TMediaWorker> MediaWorker()
{
    std::lock_guard lock(workerMutex);
    if (currentWorker) return currentWorker;
    auto worker = std::make_shared<TMediaWorker>();
    // The thread starts with every signal blocked: an interrupt at the terminal
    // is for the thread that waits for the user's answer, not for this one.
    struct TSignalsBlocked {
        sigset_t previous;
        TSignalsBlocked()
        {
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_SETMASK, &all, &previous);
        }
        ~TSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
    } blocked;
    try {
        // Media worker thread: runs the jobs in turn; a retired one ends once it
        // gets back and has nothing left (what it has is never dropped unrun).
        std::thread([worker] {
            for (;;) {
                std::pair<std::function<void()>, std::shared_ptr<TJobDone>> job;
                {
                    std::unique_lock jobLock(worker->mutex);
                    worker->changed.wait(jobLock, [&] { return !worker->jobs.empty() || worker->retired; });
                    if (worker->jobs.empty()) return;
                    job = std::move(worker->jobs.front());
                    worker->jobs.pop_front();
                }
                job.first();
                job.first = nullptr;   // what it holds goes before the caller hears of the end
                {
                    std::lock_guard doneLock(job.second->mutex);
                    job.second->done = true;
                }
                job.second->changed.notify_all();
            }
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    currentWorker = worker;
    return worker;
}

void RetireWorker(const std::shared_ptr<TMediaWorker>& worker)
{
    {
        std::lock_guard lock(workerMutex);
        if (currentWorker == worker) currentWorker.reset();
    }
    {
        std::lock_guard lock(worker->mutex);
        worker->retired = true;
    }
    worker->changed.notify_all();
}

void FlushBus(GstElement* pipeline)
{
    if (GstBus* bus = gst_element_get_bus(pipeline)) {
        gst_bus_set_flushing(bus, TRUE);
        gst_object_unref(bus);
    }
}

bool IsDown(GstElement* pipeline)
{
    GST_OBJECT_LOCK(pipeline);
    const bool down = GST_STATE(pipeline) == GST_STATE_NULL && GST_STATE_PENDING(pipeline) == GST_STATE_VOID_PENDING;
    GST_OBJECT_UNLOCK(pipeline);
    return down;
}

} // namespace

void StartMediaWorker() { MediaWorker(); }

TBoundedRun RunBounded(std::function<void()> job, std::chrono::milliseconds limit)
{
    const std::shared_ptr<TMediaWorker> worker = MediaWorker();
    if (!worker) return TBoundedRun::NoThread;
    auto done = std::make_shared<TJobDone>();
    {
        std::lock_guard lock(worker->mutex);
        worker->jobs.emplace_back(std::move(job), done);
    }
    worker->changed.notify_all();
    {
        std::unique_lock lock(done->mutex);
        if (done->changed.wait_for(lock, limit, [&] { return done->done; })) return TBoundedRun::Done;
    }
    // Later jobs get a thread of their own; this one finishes on its own, if ever.
    RetireWorker(worker);
    pipelineAbandoned = true;
    return TBoundedRun::Overran;
}

void ShutDownPipelineHere(GstElement* pipeline)
{
    if (!pipeline) return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    FlushBus(pipeline);
}

bool ShutDownPipeline(GstElement* pipeline, std::shared_ptr<void> keepAlive, std::chrono::milliseconds limit)
{
    if (!pipeline) return true;
    if (IsDown(pipeline)) {
        FlushBus(pipeline);
        return true;
    }
    // What the job holds: the pipeline and what its callbacks use.
    struct THeld {
        THeld(GstElement* element, std::shared_ptr<void> alive)
            : pipeline(GST_ELEMENT(gst_object_ref(element))), keepAlive(std::move(alive))
        {
        }
        ~THeld() { gst_object_unref(pipeline); }
        THeld(const THeld&) = delete;
        THeld& operator=(const THeld&) = delete;
        GstElement* pipeline;
        std::shared_ptr<void> keepAlive;
    };
    auto held = std::make_shared<THeld>(pipeline, std::move(keepAlive));
    switch (RunBounded([held] { ShutDownPipelineHere(held->pipeline); }, limit)) {
    case TBoundedRun::Done: return true;
    case TBoundedRun::NoThread:
        // A state change here could wait for ever: all of it stays as it is.
        new std::shared_ptr<THeld>(held);
        qWarning("Media framework: no thread to shut a pipeline down with; it is left as it is");
        pipelineAbandoned = true;
        break;
    case TBoundedRun::Overran:
        qWarning("Media framework: a pipeline has not shut down within %lld ms; it is left to itself",
                 static_cast<long long>(limit.count()));
        break;
    }
    return false;
}

bool PipelineAbandoned() { return pipelineAbandoned; }

GstCaps* PadCaps(GstPad* pad)
{
    GstCaps* caps = gst_pad_get_current_caps(pad);
    return caps ? caps : gst_pad_query_caps(pad, nullptr);
}

bool IsAudioCaps(const GstCaps* caps)
{
    return caps && !gst_caps_is_empty(caps) && !gst_caps_is_any(caps) &&
           g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/");
}

bool PadCarriesAudio(GstPad* pad)
{
    GstCaps* caps = PadCaps(pad);
    const bool audio = IsAudioCaps(caps);
    if (caps) gst_caps_unref(caps);
    return audio;
}

bool ElementKlassHas(GstElement* element, const char* word)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory) return false;
    const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    return klass && std::strstr(klass, word);
}

bool IsRegularFile(const QString& path)
{
    struct stat st{};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}
