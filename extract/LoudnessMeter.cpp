#include "extract/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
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
    for (int channel = 0; channel < channels_; ++channel) {
        double channelPeak = 0;
        if (ebur128_true_peak(state_->meter, unsigned(channel), &channelPeak) == EBUR128_SUCCESS)
            peak = std::max(peak, channelPeak);
    }
    result.Measured = true;
    result.GainDb = kReplayGainReferenceLufs - lufs;
    result.Peak = peak;
    return result;
}
