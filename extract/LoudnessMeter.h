#pragma once
// EBU R128 loudness and true peak of the samples as they are decoded, with
// libebur128, for the ReplayGain 2.0 figures of the MP3's tag.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/SourceTags.h"

class TLoudnessMeter {
public:
    // Nothing is measured when the library cannot start a measurement.
    TLoudnessMeter(int channels, int rate);
    ~TLoudnessMeter();
    TLoudnessMeter(const TLoudnessMeter&) = delete;
    TLoudnessMeter& operator=(const TLoudnessMeter&) = delete;

    // Interleaved 16-bit frames.
    void Add(const short* samples, std::size_t frames);
    // The gain to -18 LUFS and the true peak; not Measured for silence, or
    // when nothing could be measured.
    TLoudness Result() const;

private:
    struct TState;
    std::unique_ptr<TState> state_;
    int channels_ = 0;
};

// The same measurement on a thread of its own, so that it runs beside the
// decoding instead of after each decoded frame. Add copies the samples; at
// most a few seconds of them wait, after that Add waits for the meter.
class TLoudnessMeterThread {
public:
    TLoudnessMeterThread(int channels, int rate);
    // What still waits is dropped.
    ~TLoudnessMeterThread();
    TLoudnessMeterThread(const TLoudnessMeterThread&) = delete;
    TLoudnessMeterThread& operator=(const TLoudnessMeterThread&) = delete;

    void Add(const short* samples, std::size_t frames);
    // Once everything added has been measured.
    TLoudness Result();

private:
    void Measure();
    void HandOver(std::unique_lock<std::mutex>& lock);

    TLoudnessMeter meter_;
    const std::size_t channels_;
    std::vector<short> filling_;   // the producer's own block
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<short>> waiting_;
    std::vector<std::vector<short>> spare_;
    bool measuring_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// The ReplayGain 2.0 reference level.
constexpr double kReplayGainReferenceLufs = -18.0;
