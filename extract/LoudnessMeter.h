#pragma once
// EBU R128 loudness and true peak of the samples as they are decoded, with
// libebur128, for the ReplayGain 2.0 figures of the MP3's tag.

#include <cstddef>
#include <memory>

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

// The ReplayGain 2.0 reference level.
constexpr double kReplayGainReferenceLufs = -18.0;
