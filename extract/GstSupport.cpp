#include "extract/GstSupport.h"

#include <QFile>
#include <cerrno>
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

namespace {

std::atomic<quint64> pluginShortages{0};
std::atomic<int> lastShortage{0};

// Passes GStreamer's warnings on as before, noting the plugins it could not
// load for a shortage (dlopen words it: "...: Too many open files").
void OnGstWarning(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data)
{
    if (message && std::strncmp(message, "Failed to load plugin", 21) == 0) {
        for (const int code : {EMFILE, ENFILE, ENOMEM}) {
            if (std::strstr(message, std::strerror(code))) {
                lastShortage = code;
                ++pluginShortages;
                break;
            }
        }
    }
    g_log_default_handler(domain, level, message, data);
}

} // namespace

quint64 PluginLoadShortages() { return pluginShortages.load(); }

int LastPluginLoadShortage() { return lastShortage.load(); }

void EnsureMediaFramework()
{
    static const bool ready = [] {
        g_log_set_handler("GStreamer", G_LOG_LEVEL_WARNING, OnGstWarning, nullptr);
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

// One job and what its caller waits for.
struct TJob {
    std::function<void()> Run;
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool done = false;
};

// Threads for the jobs: each job gets one of its own at once, an idle one or
// a new one, so a job never waits behind another and its time counts from
// its start. A thread whose job overran is simply not there for the next ones
// until it gets back. A few idle ones are kept: under a limit on threads one
// may be all there is when a pipeline has to come down.
struct TMediaThreads {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<TJob>> handed;   // given to idle threads, not yet taken
    int idle = 0;
};

constexpr int kIdleThreadsKept = 4;

TMediaThreads& Threads()
{
    static auto* threads = new TMediaThreads;   // never destroyed: a detached thread may outlive main()
    return *threads;
}

void RunJob(const std::shared_ptr<TJob>& job)
{
    {
        std::lock_guard lock(job->mutex);
        job->started = true;
    }
    job->changed.notify_all();
    job->Run();
    job->Run = nullptr;   // what it holds goes before the caller hears of the end
    {
        std::lock_guard lock(job->mutex);
        job->done = true;
    }
    job->changed.notify_all();
}

// Media thread: its first job, then those handed to it while idle; ends when
// enough others wait idle.
void ServeJobs(std::shared_ptr<TJob> first)
{
    TMediaThreads& threads = Threads();
    for (std::shared_ptr<TJob> job = std::move(first); job;) {
        RunJob(job);
        job.reset();
        std::unique_lock lock(threads.mutex);
        if (threads.idle >= kIdleThreadsKept) return;
        ++threads.idle;
        threads.changed.wait(lock, [&] { return !threads.handed.empty(); });
        --threads.idle;
        job = std::move(threads.handed.front());
        threads.handed.pop_front();
    }
}

// False when no thread can be started.
bool StartThread(std::shared_ptr<TJob> job)
{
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
        std::thread(ServeJobs, std::move(job)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// Hands the job to an idle thread, else to a new one; false when there is neither.
bool Dispatch(const std::shared_ptr<TJob>& job)
{
    TMediaThreads& threads = Threads();
    {
        std::lock_guard lock(threads.mutex);
        if (threads.idle > int(threads.handed.size())) {
            threads.handed.push_back(job);
            threads.changed.notify_one();
            return true;
        }
    }
    return StartThread(job);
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

void StartMediaWorker()
{
    // One idle thread in reserve, started while threads are still to be had.
    auto job = std::make_shared<TJob>();
    job->Run = [] {};
    StartThread(job);
}

TBoundedRun RunBounded(std::function<void()> run, std::chrono::milliseconds limit)
{
    auto job = std::make_shared<TJob>();
    job->Run = std::move(run);
    if (!Dispatch(job)) return TBoundedRun::NoThread;
    std::unique_lock lock(job->mutex);
    // The limit is the job's own: it counts from its start. A thread that is
    // not even scheduled within it counts as an overrun.
    if (job->changed.wait_for(lock, limit, [&] { return job->started; }) &&
        job->changed.wait_for(lock, limit, [&] { return job->done; }))
        return TBoundedRun::Done;
    // It finishes on its own, if ever, and keeps its thread until then.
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
