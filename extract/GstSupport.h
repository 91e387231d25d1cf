#pragma once
// GStreamer start-up, the thread that takes pipelines down, and the small
// helpers the probe and the extraction graph share.

#include <QString>
#include <chrono>
#include <functional>
#include <gst/gst.h>
#include <memory>

#include "extract/GstHandles.h"

// Initialises GStreamer once, registers our WAV writer and prefers the faster
// MPEG audio decoder. Cheap to call again; every media entry point calls it.
void EnsureMediaFramework();

// Plugins that could not be loaded for want of descriptors or memory since
// the program started. GStreamer loads a plugin when it is first needed and
// only warns when it cannot: the element it would have made is just not
// there, which looks like a file nothing can read.
quint64 PluginLoadShortages();
// The errno of the last of them (EMFILE, ENFILE or ENOMEM).
int LastPluginLoadShortage();

// How long a pipeline may take to reach its null state. Normally a few
// milliseconds; a streaming thread that never started (a limit on threads or
// memory) leaves GStreamer waiting for it for ever.
constexpr std::chrono::milliseconds kShutDownTimeLimit{5000};

// The media framework's threads, for what may block for ever (taking down a
// pipeline whose streaming thread never started, freeing the last reference to
// one of its elements). Every job gets a thread of its own at once, so none
// waits behind another; one is kept in reserve from EnsureMediaFramework() on.
void StartMediaWorker();
enum class TBoundedRun { Done, Overran, NoThread };
// Runs the job there and waits for it at most that long from its start. A job
// that overran is left to end on its own, if ever, and keeps what it holds and
// its thread until then. NoThread: none could be had; the job was not run.
// Done: the job, and everything it held, is gone.
TBoundedRun RunBounded(std::function<void()> job, std::chrono::milliseconds limit);

// Sets the pipeline to NULL and drops whatever its bus still holds: a queued
// message keeps a reference to its element, and so to the pipeline itself.
// On the media framework's thread, bounded: a pipeline that has not got there
// within the limit is abandoned, together with keepAlive (what its callbacks
// use), until it gets there, if ever. True when the pipeline is down.
bool ShutDownPipeline(GstElement* pipeline, std::shared_ptr<void> keepAlive = {},
                      std::chrono::milliseconds limit = kShutDownTimeLimit);
// The same, here and now, for code that already runs bounded on that thread.
void ShutDownPipelineHere(GstElement* pipeline);

// A pipeline, or a job on one, has been abandoned: its threads may never end,
// and gst_deinit() would wait for them.
bool PipelineAbandoned();

// Nanoseconds to the program's 100-ns units.
constexpr qint64 ToHundredNs(gint64 ns) { return ns / 100; }

// The pad's caps as negotiated, else as it could carry them; nullptr when
// neither is known. The caller unrefs them.
GstCaps* PadCaps(GstPad* pad);
// The caps describe sound, encoded or raw.
bool IsAudioCaps(const GstCaps* caps);
// The pad carries sound (its caps, as PadCaps finds them, are audio).
bool PadCarriesAudio(GstPad* pad);

// The factory's class string contains the word (e.g. "Demuxer", "Decoder").
bool ElementKlassHas(GstElement* element, const char* word);
