#pragma once
// Writes a source's sound track to its temporary WAV file:
//
//   filesrc -> parsebin -> chosen audio stream -> decodebin -> our WAV writer -> fdsink
//
// The entry's AudioChoice picks the audio stream (the first when 0), by the
// stream id the probe found for it where the entry has one. Other
// streams stay unconnected, so neither they nor the video are decoded. Demuxing,
// decoding and writing share the demuxer's streaming thread and no clock:
// nothing to hand over between threads, and the source goes as fast as the
// machine decodes it. The position is counted where the audio enters the
// writer, because a container's own position and duration are estimates.
// Each graph object runs one build at a time; several objects run side by side.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

#include "core/Failure.h"
#include "core/FileQueries.h"
#include "core/SourceTags.h"
#include "extract/ContainerHeader.h"
#include "extract/TemporaryWav.h"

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

// What an extraction that reached the end of its stream hands over, in one piece.
struct TExtractionResult {
    TOwnWavFile Wav;             // complete and closed for writing, still locked for the encoder
    qint64 Decoded = 0;          // the sound written, 100-ns units
    // What the container says about its end, with the sound track's own
    // length as its header declares it (DeclaredTrack; 0 when none).
    TContainerEnd Structure;
    TSourceTags Tags;            // what the source declared
    bool SourceChanged = false;  // the source's size or time changed while it was read
};

class TExtractionGraph : public QObject {
    Q_OBJECT
public:
    explicit TExtractionGraph(QObject* parent = nullptr);
    ~TExtractionGraph() override;   // the WAV file is left closed and complete

    // Builds the graph for the entry and starts it, waiting here until the
    // source has opened or failed (at most the build time limit). The WAV goes
    // where CreateSourceWav (WavPlacement.h) puts it: beside the source, under
    // another name when a file that is not ours holds its name, else in a
    // fallback folder, the first of them the one its MP3 goes to (mp3Folder).
    // A failed build leaves no WAV behind.
    TBuildResult Build(const TSourceEntry& entry, const QString& mp3Folder = {});
    // The same without blocking the caller's thread: Built follows on this
    // object's thread, also for a build that fails at once. The stamp tells a
    // late report from the current one; a build stopped or replaced before it
    // settles reports nothing.
    quint64 StartBuild(const TSourceEntry& entry, const QString& mp3Folder = {});
    // A started build that has not yet reported.
    bool IsBuilding() const { return building_; }

    // The finished WAV of a stopped graph, still open and locked so that no
    // other run takes it for a leftover while the encoder reads it.
    TOwnWavFile TakeWavFile() { return std::move(wavFile_); }
    // After EndOfStream: stops the graph and hands over the WAV and what is
    // known about the sound in it.
    TExtractionResult FinishExtraction();

    // The tags the source has declared so far; complete once the graph has stopped,
    // with the loudness of its sound once the stream has ended.
    TSourceTags Tags() const;
    // Whether the builds that start from now on measure the loudness (on by default).
    void SetMeasuresLoudness(bool measure) { measureLoudness_ = measure; }

    // A started graph that has not been stopped.
    bool IsRunning() const { return running_; }
    // The audio written so far (100-ns units), kept after the stop so that a
    // short result can be told from a complete one; -1 before the first buffer.
    qint64 DecodedLength() const;
    // The same while running, for the progress display; false before the first buffer.
    bool CurrentPosition(qint64* position) const;
    // Stamp of the current build; the signals carry the stamp of their build.
    quint64 Job() const { return job_; }

    // Stops the running graph. When this returns no streaming thread writes
    // any more and the WAV's header holds its final sizes; the pipeline object
    // stays until the next build or Release(). A pipeline that cannot be
    // brought down in time is abandoned rather than waited for (ShutDownPipeline).
    void Stop();
    // Stops and frees every object of the last build.
    void Release();

    // The pipeline of the last build, for tests that watch its release.
    GstElement* Pipeline() const;

    void SetBuildTimeLimit(std::chrono::milliseconds limit) { buildTimeLimit_ = limit; }
    // A demuxer may scan on long after the last audio (a file that ends in a
    // long run of zeros): once the position is at the expected duration, this
    // long without new audio ends the stream as complete.
    void SetEndStallLimit(std::chrono::milliseconds limit) { endStallLimit_ = limit; }
    // This long without new audio before that fails the source: a damaged file
    // must not hold its slot for ever.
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
    bool BeginBuild(const TSourceEntry& entry, const QString& mp3Folder, TBuildResult& result);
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
    bool measureLoudness_ = true;
    GstElement* positionPoint_ = nullptr; // held by the pipeline: its sink pad counts the position
    unsigned long positionProbe_ = 0;
    std::vector<std::pair<GstObject*, unsigned long>> handlers_;
    std::shared_ptr<TGraphState> state_;
    TOwnWavFile wavFile_;
    QString sourcePath_;
    TFileStamp sourceAtStart_;   // the source as the build opened it
    TContainerHeader header_;    // its stream headers as the build read them
    // The file writer's own descriptor on the WAV file: it stays open until the
    // pipeline is down, so no late write can reach another file by its number.
    std::shared_ptr<TSinkDescriptor> sinkFd_;
};
