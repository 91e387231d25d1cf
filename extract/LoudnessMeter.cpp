/*
 * Measures integrated loudness and per-channel true peak with libebur128, either on the caller's
 * thread or through a producer and consumer pair. Add copies interleaved samples into a block, and
 * full blocks are queued under a mutex for a measuring thread. Emptied blocks come back as spares
 * for reuse. Result waits until the queue is drained and nothing is being measured, and only then
 * reads the meter. While the thread runs, only it touches the meter.
 */
#include "extract/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <ebur128.h>

struct TLoudnessMeter::TState {
    ebur128_state* meter = nullptr;
    ~TState()
    {
        if (meter) ebur128_destroy(&meter);
    }
};

TLoudnessMeter::TLoudnessMeter(int channels, int rate) : state_(std::make_unique<TState>()), channels_(channels)
{
    // With no channels or no rate, no state is made, so Add does nothing and Result reports
    // nothing measured.
    if (channels > 0 && rate > 0)
        state_->meter = ebur128_init(unsigned(channels), static_cast<unsigned long>(rate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
}

TLoudnessMeter::~TLoudnessMeter() = default;

void TLoudnessMeter::Add(const short* samples, std::size_t frames)
{
    if (state_->meter && frames > 0) ebur128_add_frames_short(state_->meter, samples, frames);
}

TLoudness TLoudnessMeter::Result() const
{
    TLoudness result;
    double lufs = 0;
    // Silence has no loudness (-inf): no gain can be stated for it.
    if (!state_->meter || ebur128_loudness_global(state_->meter, &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs))
        return result;
    double peak = 0;
    // The peak is the largest true peak over all channels. A channel whose query fails adds
    // nothing to it.
    for (int channel = 0; channel < channels_; ++channel) {
        double channelPeak = 0;
        if (ebur128_true_peak(state_->meter, unsigned(channel), &channelPeak) == EBUR128_SUCCESS)
            peak = std::max(peak, channelPeak);
    }
    result.Measured = true;
    // Example: a measurement of -23 LUFS gives a gain of -18 - (-23) = +5 dB.
    result.GainDb = kReplayGainReferenceLufs - lufs;
    result.Peak = peak;
    return result;
}

namespace {

// About 190 ms of 44.1 kHz stereo per hand-over, and at most 16 of them waiting.
constexpr std::size_t kBlockFrames = 8192;
constexpr std::size_t kMostWaiting = 16;

} // namespace

TLoudnessMeterThread::TLoudnessMeterThread(int channels, int rate)
    : meter_(channels, rate), channels_(std::size_t(std::max(channels, 1)))
{
    filling_.reserve(kBlockFrames * channels_);
    // Without a thread (the process may have run out of them) it measures on the caller's.
    try {
        thread_ = std::thread([this] { Measure(); });
    } catch (const std::system_error&) {
    }
}

TLoudnessMeterThread::~TLoudnessMeterThread()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TLoudnessMeterThread::Add(const short* samples, std::size_t frames)
{
    // When no thread could be started, samples go straight to the meter with no copy.
    if (!thread_.joinable()) {
        meter_.Add(samples, frames);
        return;
    }
    std::size_t values = frames * channels_;
    const std::size_t blockValues = kBlockFrames * channels_;
    while (values > 0) {
        // Samples fill the current block up to its capacity, and each full block is handed over,
        // waiting while 16 are already queued. Example: for stereo a block holds 16384 values.
        // Adding 10000 frames (20000 values) to an empty block hands one block over and keeps 3616
        // values.
        const std::size_t taken = std::min(values, blockValues - filling_.size());
        filling_.insert(filling_.end(), samples, samples + taken);
        samples += taken;
        values -= taken;
        if (filling_.size() == blockValues) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return waiting_.size() < kMostWaiting; });
            HandOver(lock);
        }
    }
}

void TLoudnessMeterThread::HandOver(std::unique_lock<std::mutex>& lock)
{
    // A spare block keeps its capacity, so once spares exist a hand-over allocates nothing.
    waiting_.push_back(std::move(filling_));
    if (spare_.empty()) {
        filling_ = {};
        filling_.reserve(kBlockFrames * channels_);
    } else {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
    }
    lock.unlock();
    changed_.notify_all();
}

TLoudness TLoudnessMeterThread::Result()
{
    if (!thread_.joinable()) return meter_.Result();
    std::unique_lock<std::mutex> lock(mutex_);
    // A partly filled last block is queued too. HandOver releases the lock, so it is taken again
    // before the final wait.
    if (!filling_.empty()) {
        changed_.wait(lock, [this] { return waiting_.size() < kMostWaiting; });
        HandOver(lock);
        lock.lock();
    }
    // Waiting on measuring_ as well as on the empty queue covers a block the thread has taken but
    // not yet added.
    changed_.wait(lock, [this] { return waiting_.empty() && !measuring_; });
    return meter_.Result();
}

void TLoudnessMeterThread::Measure()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
        // A stop request wins over queued blocks, which are then dropped unmeasured.
        if (stop_) return;
        std::vector<short> block = std::move(waiting_.front());
        waiting_.pop_front();
        measuring_ = true;
        // The meter runs outside the lock, so Add can keep filling and queueing meanwhile. The
        // notify wakes a producer that waits for room.
        lock.unlock();
        changed_.notify_all();
        meter_.Add(block.data(), block.size() / channels_);
        block.clear();
        lock.lock();
        spare_.push_back(std::move(block));
        measuring_ = false;
        // The notify comes only once the queue is empty, with measuring_ already cleared, which is
        // what Result waits for.
        if (waiting_.empty()) {
            lock.unlock();
            changed_.notify_all();
            lock.lock();
        }
    }
}
