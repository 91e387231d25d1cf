#pragma once
// The files an add asked for on their way to the list: folders read and files
// probed on worker threads, handed over in the order asked for with what
// became of each.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

#include "conversion/SourceList.h"
#include "core/SourceEntry.h"
#include "extract/MediaProbe.h"

struct TProgramSettings;

// A file the probe found playable, ready to be listed.
struct TListedSource {
    std::shared_ptr<TSourceEntry> Entry;
    TFileItem File;
    QString Type;   // the kind of file, as a file manager names it
};

// What an add gave: the files to list, and the outcome of every file taken, in order.
struct TAddBatch {
    QList<TListedSource> Listed;
    QList<TAddOutcome> Outcomes;
};

// The queue of adds. Owner's thread only; the probe and the own-output check
// run on worker threads.
class TAddQueue : public QObject {
    Q_OBJECT
public:
    using TProbe = std::function<TProbeResult(const QString& path)>;
    using TOwnOutputCheck = std::function<bool(const QString&)>;

    // The input types come from `program`, which outlives the queue.
    explicit TAddQueue(const TProgramSettings& program, QObject* parent = nullptr);
    ~TAddQueue() override;

    void SetProbe(TProbe probe) { probe_ = std::move(probe); }   // ProbeMedia by default
    // Whether a file found in a folder is the MP3 its own conversion would
    // write (an earlier run's, where this one writes again): such files are
    // left out of a folder's files. Gives the check as the settings stand when
    // an add is asked for; the check must be safe to run on a worker thread.
    void SetOwnOutputCheck(std::function<TOwnOutputCheck()> checkAsSettingsStand) { ownOutputCheck_ = std::move(checkAsSettingsStand); }

    // The chosen files probed here and now, in order. A ".wav" file (that
    // letter case only) ends the selection.
    TAddBatch ProbeNow(const QStringList& chosen) const;
    // The same in the background: which of the files are taken is decided on
    // a worker thread, and they join the queue after those asked for before.
    void AddFiles(const QStringList& chosen);
    // Files and folders: each folder is read on a worker thread, and its files
    // join the queue after those asked for before.
    void AddPaths(const QStringList& paths);

    // Files or folders asked for whose outcome is not yet taken.
    bool Adding() const { return !pending_.empty() || !requests_.empty(); }
    // Files counted so far (folders read), and how many of them are taken.
    int Total() const { return total_; }
    int Done() const { return done_; }
    // Counts from nought again, once the owner has told of the last add.
    void ForgetCounts() { done_ = total_ = 0; }
    // Forgets what is not yet taken; probes and folder reads end unheard.
    void Cancel();

    // The outcomes ready to be taken, in the order asked for: a few
    // milliseconds' worth, and Ready again for the rest.
    TAddBatch TakeReady();

Q_SIGNALS:
    // Outcomes can be taken.
    void Ready();
    // More files were counted (Total changed), or an add turned out empty.
    void Counted();
    // Files found in the folders of one add were left out as earlier runs' MP3s.
    void OwnOutputsLeftOut(int count);

private:
    struct TPending;
    struct TRequest;
    class TWorkers;
    void ReadRequest(const std::shared_ptr<TRequest>& request, bool readFolders);
    void QueueRequest(const std::shared_ptr<TRequest>& request);
    void TakeRequests();
    void QueueFile(const QString& path);

    const TProgramSettings& program_;
    TProbe probe_;
    std::function<TOwnOutputCheck()> ownOutputCheck_;
    // Adds asked for, in order; the first not yet taken may still be reading its folders.
    std::deque<std::shared_ptr<TRequest>> requests_;
    std::deque<std::shared_ptr<TPending>> pending_;
    int done_ = 0;
    int total_ = 0;
    std::unique_ptr<TWorkers> workers_;
};
