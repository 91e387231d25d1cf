#include "conversion/AddQueue.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/Exception.h"
#include "core/FileQueries.h"
#include "settings/SettingsStore.h"

// One chosen file on its way to the list: filled by a worker thread, read by
// the owner's thread once done is set.
struct TAddQueue::TPending {
    TListedSource Source;
    std::optional<TFailure> Failure;   // none: it is listed
    std::atomic<bool> Done{false};
};

// One add as asked for: its files, once its folders are read (by a worker
// thread, until done is set).
struct TAddQueue::TRequest {
    QStringList Paths;
    QStringList Files;
    int LeftOut = 0;        // files left out of Files as earlier runs' MP3s
    qsizetype Queued = 0;   // of Files, by the owner's thread
    std::atomic<bool> Done{false};
    std::atomic<bool> Cancelled{false};
};

// A small pool for the probes: a queue and at most a few threads that take
// jobs from it, started as work comes. Each probe runs on a media thread of
// its own (RunBounded) and waits there for nothing but itself.
class TAddQueue::TWorkers {
public:
    explicit TWorkers(std::size_t most) : most_(most) {}
    // Each job is bounded in time: what runs ends before we do; what waits is dropped.
    ~TWorkers()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            jobs_.clear();
        }
        changed_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    TWorkers(const TWorkers&) = delete;
    TWorkers& operator=(const TWorkers&) = delete;

    // False when no thread could be had at all (a limit on threads): the job was not taken.
    bool Run(std::function<void()> job)
    {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            if (threads_.size() < most_ && jobs_.size() > idle_) {
                try {
                    threads_.emplace_back([this] { Work(); });
                } catch (const std::system_error&) {
                    if (threads_.empty()) {
                        jobs_.pop_back();
                        return false;
                    }
                }
            }
        }
        changed_.notify_one();
        return true;
    }

    void Clear()
    {
        std::lock_guard lock(mutex_);
        jobs_.clear();
    }

private:
    // Worker thread.
    void Work()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                ++idle_;
                changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                --idle_;
                if (stopping_) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    const std::size_t most_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

namespace {

// A turn of the owner's event loop spends at most this on taking files and
// outcomes, so that ten thousand files never hold up a window.
constexpr qint64 kTurnNs = 4'000'000;
constexpr qsizetype kItemsBetweenLooks = 64;

// The name a file manager gives this kind of file, by the file's name alone.
QString FileTypeName(const QString& path)
{
    static const QMimeDatabase mimeTypes;
    return mimeTypes.mimeTypeForFile(path, QMimeDatabase::MatchExtension).comment();
}

std::shared_ptr<TSourceEntry> NewEntry(const QString& path)
{
    auto entry = std::make_shared<TSourceEntry>();
    entry->SourcePath = path;
    return entry;
}

// The source of a file the probe found playable; nothing, with the reason,
// when it was not, or has vanished since.
std::optional<TListedSource> ProbedSource(const std::shared_ptr<TSourceEntry>& entry, const TProbeResult& probed,
                                          std::optional<TFailure>& failure)
{
    failure = probed.Failure;
    if (failure) return std::nullopt;
    TakeProbe(*entry, probed);
    TListedSource source;
    source.Entry = entry;
    try {
        source.File = TFileItem::FromPath(entry->SourcePath);
    } catch (const Exception&) {
        failure = SourceUnopenable(entry->SourcePath).value_or(TFailure(TFailureReason::NotFound, entry->SourcePath));
        return std::nullopt;
    }
    source.Type = FileTypeName(entry->SourcePath);
    return source;
}

// The files an add takes: a ".wav" file (that letter case only) ends the
// selection, and a folder converted before holds the MP3s made from it, which
// are left out (a file named on its own is taken as it is).
void TakeAddableFiles(QStringList& files, const QStringList& named, const TAddQueue::TOwnOutputCheck& isOwnOutput,
                      int& leftOut)
{
    for (qsizetype i = 0; i < files.size(); ++i)
        if (ExtractFileExt(files.at(i)) == QLatin1String(".wav")) {
            files.resize(i);
            break;
        }
    leftOut = 0;
    if (!isOwnOutput) return;
    const QSet<QString> asNamed(named.begin(), named.end());
    const qsizetype before = files.size();
    files.removeIf([&](const QString& file) { return !asNamed.contains(file) && isOwnOutput(file); });
    leftOut = int(before - files.size());
}

} // namespace

TAddQueue::TAddQueue(const TProgramSettings& program, QObject* parent)
    : QObject(parent), program_(program), probe_([](const QString& path) { return ProbeMedia(path); }),
      workers_(std::make_unique<TWorkers>(2))
{
}

TAddQueue::~TAddQueue()
{
    for (const auto& request : requests_) request->Cancelled = true;
    workers_.reset();
}

TAddBatch TAddQueue::ProbeNow(const QStringList& chosen) const
{
    TAddBatch batch;
    for (const QString& path : chosen) {
        if (ExtractFileExt(path) == QLatin1String(".wav")) break;
        TAddOutcome outcome{path, std::nullopt};
        if (std::optional<TListedSource> source = ProbedSource(NewEntry(path), probe_(path), outcome.Failure))
            batch.Listed << std::move(*source);
        batch.Outcomes << outcome;
    }
    return batch;
}

void TAddQueue::AddFiles(const QStringList& chosen)
{
    auto request = std::make_shared<TRequest>();
    request->Paths = chosen;
    ReadRequest(request, false);
}

void TAddQueue::AddPaths(const QStringList& paths)
{
    if (paths.isEmpty()) return;
    auto request = std::make_shared<TRequest>();
    // Relative names mean the current folder of now, not of when the worker reads them.
    for (const QString& path : paths) request->Paths << QFileInfo(path).absoluteFilePath();
    ReadRequest(request, true);
}

// What an add takes is decided on a worker thread: folders read, the earlier
// runs' MP3s left out (each a look at the disk), so that the owner's thread
// touches no file for it.
void TAddQueue::ReadRequest(const std::shared_ptr<TRequest>& request, bool readFolders)
{
    // Worker thread: touches only its own request (and copies of the types and settings), then hands it back.
    const auto read = [request, readFolders, extensions = readFolders ? OfferedExtensions(program_) : QSet<QString>(),
                       isOwnOutput = ownOutputCheck_ ? ownOutputCheck_() : nullptr] {
        // Chosen files are taken as chosen, each one checked; a folder's files
        // are checked, the files named beside it are not.
        request->Files = readFolders ? ExpandFolders(request->Paths, extensions, &request->Cancelled) : request->Paths;
        TakeAddableFiles(request->Files, readFolders ? request->Paths : QStringList(), isOwnOutput, request->LeftOut);
        request->Done = true;
    };
    if (!workers_->Run([this, read] {
            read();
            QMetaObject::invokeMethod(this, &TAddQueue::TakeRequests, Qt::QueuedConnection);
        }))
        read();   // without a thread to spare, here
    QueueRequest(request);
}

void TAddQueue::QueueRequest(const std::shared_ptr<TRequest>& request)
{
    requests_.push_back(request);
    TakeRequests();
}

// Each add's files join the queue once its folders are read and all adds asked
// for before it have joined: the rows keep the order the user asked in. A few
// milliseconds' worth at a time, then the owner's other events have their turn.
void TAddQueue::TakeRequests()
{
    QElapsedTimer turn;
    turn.start();
    bool queued = false, timeUp = false;
    while (!requests_.empty() && requests_.front()->Done && !timeUp) {
        TRequest& next = *requests_.front();
        if (next.Queued == 0) {
            if (next.LeftOut > 0) Q_EMIT OwnOutputsLeftOut(next.LeftOut);
            total_ += int(next.Files.size());
        }
        while (next.Queued < next.Files.size()) {
            QueueFile(next.Files.at(next.Queued++));
            if (next.Queued % kItemsBetweenLooks == 0 && turn.nsecsElapsed() > kTurnNs) {
                timeUp = true;
                break;
            }
        }
        queued = true;
        if (next.Queued == next.Files.size()) requests_.pop_front();
    }
    if (!queued) return;
    if (timeUp) QMetaObject::invokeMethod(this, &TAddQueue::TakeRequests, Qt::QueuedConnection);
    Q_EMIT Counted();
}

void TAddQueue::QueueFile(const QString& path)
{
    auto pending = std::make_shared<TPending>();
    pending->Source.Entry = NewEntry(path);
    pending_.push_back(pending);
    // Worker thread: touches only its own record, then hands it back.
    const auto probeOne = [pending, probe = probe_] {
        const std::shared_ptr<TSourceEntry> entry = pending->Source.Entry;
        if (std::optional<TListedSource> source = ProbedSource(entry, probe(entry->SourcePath), pending->Failure))
            pending->Source = std::move(*source);
        pending->Done = true;
    };
    // Without a thread to spare it is probed here, as it always was.
    if (!workers_->Run([this, probeOne] {
            probeOne();
            QMetaObject::invokeMethod(this, &TAddQueue::Ready, Qt::QueuedConnection);
        })) {
        probeOne();
        QMetaObject::invokeMethod(this, &TAddQueue::Ready, Qt::QueuedConnection);
    }
}

TAddBatch TAddQueue::TakeReady()
{
    TAddBatch batch;
    QElapsedTimer turn;
    turn.start();
    while (!pending_.empty() && pending_.front()->Done) {
        if (batch.Outcomes.size() % kItemsBetweenLooks == kItemsBetweenLooks - 1 && turn.nsecsElapsed() > kTurnNs) {
            // The rest in a turn of their own.
            QMetaObject::invokeMethod(this, &TAddQueue::Ready, Qt::QueuedConnection);
            break;
        }
        const std::shared_ptr<TPending> next = pending_.front();
        pending_.pop_front();
        ++done_;
        batch.Outcomes << TAddOutcome{next->Source.Entry->SourcePath, next->Failure};
        if (!next->Failure) batch.Listed << std::move(next->Source);
    }
    return batch;
}

void TAddQueue::Cancel()
{
    for (const auto& request : requests_) request->Cancelled = true;
    requests_.clear();
    pending_.clear();
    workers_->Clear();
    done_ = total_ = 0;
}
