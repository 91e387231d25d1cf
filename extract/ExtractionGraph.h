#pragma once
// The graph that writes a source's sound track to its temporary WAV file:
//
//   source (filesrc) -> demuxer (parsebin: the container opened, its streams parsed)
//     first audio stream -> decoder (decodebin, added for it) -> wavEncoder (our
//     WAV writer) -> wavFile (fdsink) -> the WAV file; other streams stay unconnected
//
// The position the driver polls is counted by a probe where the decoded audio
// enters the writer. Demuxing, decoding and writing share the demuxer's
// streaming thread: no queue between them, no copies, nothing to split.
// One build at a time per graph; a new build releases what the previous one
// left. Several graphs may run at once, each with its own state.
// Runs without a clock, as fast as the machine decodes.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

#include "core/Failure.h"
#include "core/SourceTags.h"
#include "extract/WavWriter.h"

struct TSourceEntry;
struct TGraphState;
struct TGraphBusContext;
struct TSinkDescriptor;
typedef struct _GstElement GstElement;
typedef struct _GstObject GstObject;

struct TBuildResult {
    bool Ok = false;
    TFailure Failure;        // why, when Ok is false
    qint64 Duration = 0;     // 100-ns units, 0 when unknown
    QString WavPath;         // where the WAV file is being written
};

class TExtractionGraph : public QObject {
    Q_OBJECT
public:
    explicit TExtractionGraph(QObject* parent = nullptr);
    ~TExtractionGraph() override;   // releases everything, the WAV file closed and complete

    // Builds the graph for the entry and starts it. A file at WavPath that is
    // not our own is left alone, and the build fails (its WAV path is taken). When the source's
    // folder cannot take the WAV file, it goes to the first of the fallback
    // folders that can, under a name of its own for that source. On failure
    // nothing of this build is kept and a WAV file it created is removed.
    // Waits here for the graph to open (at most the build time limit).
    TBuildResult Build(const TSourceEntry& entry, const QStringList& fallbackFolders = {});
    // The same without waiting: returns the build's stamp at once; Built
    // follows later on this object's thread, also for a build that fails at
    // once. A build stopped or replaced before it settles reports nothing.
    quint64 StartBuild(const TSourceEntry& entry, const QStringList& fallbackFolders = {});
    // A started build that has not yet reported.
    bool IsBuilding() const { return building_; }

    // The finished WAV file of a stopped graph, open and locked; whoever takes
    // it decides when it goes. A file nobody takes is closed with the graph.
    TOwnWavFile TakeWavFile() { return std::move(wavFile_); }

    // The tags the last build's source declared so far; all of them once it has stopped.
    TSourceTags Tags() const;

    // A started graph that has not been stopped.
    bool IsRunning() const { return running_; }
    // The audio the last build has written so far (100-ns units), also once
    // it has stopped; -1 before its first buffer.
    qint64 DecodedLength() const;
    // The position reached in the position branch (100-ns units); false when
    // not running or not known yet.
    bool CurrentPosition(qint64* position) const;
    // Stamp of the current build; the signals carry the stamp of their build.
    quint64 Job() const { return job_; }

    // Stops the running graph: every streaming thread has ended and the WAV
    // file is complete and closed when this returns. The graph object itself
    // stays (in its null state) until the next build or Release(). A pipeline
    // that cannot be brought down in time is left to itself (ShutDownPipeline).
    void Stop();
    // Stops and frees every object of the last build.
    void Release();

    // The pipeline of the last build, for tests that watch its release.
    GstElement* Pipeline() const;

    void SetBuildTimeLimit(std::chrono::milliseconds limit) { buildTimeLimit_ = limit; }
    // A demuxer may scan on for a long time after the last audio (a file that
    // ends in a long run of zeros). Once the position has reached the expected
    // duration, this long without new audio ends the stream as complete.
    void SetEndStallLimit(std::chrono::milliseconds limit) { endStallLimit_ = limit; }
    // This long without new audio anywhere else fails the source.
    void SetNoAudioLimit(std::chrono::milliseconds limit) { noAudioLimit_ = limit; }

Q_SIGNALS:
    // StartBuild's outcome; when Ok, the graph is running.
    void Built(quint64 job, const TBuildResult& result);
    // The whole stream has been written; the driver stops the graph.
    void EndOfStream(quint64 job);
    // The running graph failed (corrupt data, vanished file...).
    // detail is GStreamer's own account, for the log.
    void StreamError(quint64 job, const TFailure& failure, const QString& detail);

private:
    friend struct TGraphBusContext;
    friend struct TGraphState;
    struct TParts;
    bool MakeParts(TParts& parts, TBuildResult& result);
    // Everything up to the wait for the graph to open; false when the build
    // has already failed (the result says why).
    bool BeginBuild(const TSourceEntry& entry, const QStringList& fallbackFolders, TBuildResult& result);
    // After the wait: runs the opened graph, or fails the build and frees it.
    void FinishBuild(TBuildResult& result);
    // UI thread: a started build's graph may have opened or failed, or its time is up.
    void CheckBuild(quint64 job, bool timeUp);
    void Teardown(bool keepWav);
    void ForgetBuild();
    void FinishWav();
    // UI thread, while running: ends or fails a graph that gives no more audio.
    void WatchProgress();
    // What the shutdown thread keeps for a pipeline that may still run.
    std::shared_ptr<void> KeepAlive() const;
    // UI thread: a message handed over from the bus.
    void OnBusMessage(quint64 job, bool endOfStream, const TFailure& failure, const QString& detail);

    quint64 job_ = 0;
    bool running_ = false;
    bool building_ = false;
    TBuildResult pending_;      // the started build's result so far
    qint64 entryDuration_ = 0;  // the probe's duration of the build's source
    QTimer buildTimer_;
    std::chrono::milliseconds buildTimeLimit_{10000};
    std::chrono::milliseconds endStallLimit_{5000};
    std::chrono::milliseconds noAudioLimit_{60000};
    QTimer progressWatch_;
    qint64 expectedDuration_ = 0;   // 100-ns units, the longer of the probe's and the graph's
    bool endSent_ = false;
    GstElement* pipeline_ = nullptr;      // owned
    GstElement* positionPoint_ = nullptr; // held by the pipeline: its sink pad counts the position
    unsigned long positionProbe_ = 0;
    std::vector<std::pair<GstObject*, unsigned long>> handlers_;
    std::shared_ptr<TGraphState> state_;
    TOwnWavFile wavFile_;
    // The file writer's own descriptor on the WAV file: it stays open until the
    // pipeline is down, so no late write can reach another file by its number.
    std::shared_ptr<TSinkDescriptor> sinkFd_;
};

// The name a source's WAV file takes in a fallback folder: its own base name
// with a short hash of the source's full path, hidden, so that two sources
// with one base name never meet and a later run finds a leftover again.
QString FallbackWavName(const QString& sourcePath, const QString& wavPath);
// $XDG_CACHE_HOME/quillmere (or ~/.cache/quillmere); empty when there is no home.
QString WavCacheFolder();
