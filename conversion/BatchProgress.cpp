/*
 * Tracks batch progress as per-mille of summed source durations. Start fixes the total and the
 * clock; SetDone accumulates finished sources, and InFlight adds the in-flight weights to them on
 * each update, which Remaining then extrapolates.
 */
#include "conversion/BatchProgress.h"

#include <algorithm>

void TBatchProgress::Start(qint64 totalDuration, TClock::time_point now)
{
    total_ = totalDuration;
    done_ = 0;
    perMille_ = 0;
    started_ = lastUpdate_ = now;
}

void TBatchProgress::Reset()
{
    done_ = 0;
    perMille_ = 0;
}

void TBatchProgress::Set(long long perMille, TClock::time_point now)
{
    perMille_ = int(std::clamp<long long>(perMille, 0, 1000));
    lastUpdate_ = now;
}

double TBatchProgress::EncodingWeight(qint64 sourceDuration, int percentage)
{
    // The extraction quarter counts as done: a 400-unit source at 50% weighs 300*50/100 + 100 =
    // 250.
    return double(3 * sourceDuration) / 4 * percentage / 100 + double(sourceDuration) / 4;
}

void TBatchProgress::InFlight(qint64 extractedParts, double encodedParts, bool anyEncoding, TClock::time_point now)
{
    // A batch with no known duration stays at 0 rather than dividing by zero.
    if (total_ <= 0) {
        perMille_ = 0;
        return;
    }
    // 64-bit integers, truncating, while only positions have arrived; rounded once a source encodes.
    if (!anyEncoding) return Set((1000 * (extractedParts + done_)) / total_, now);
    const double value = (encodedParts + double(extractedParts) + double(done_)) * 1000 / double(total_);
    // Clamping first keeps the rounded value within long long.
    Set(RoundHalfEven(std::clamp(value, -1.0e9, 1.0e9)), now);
}

QString TBatchProgress::Remaining() const
{
    if (perMille_ <= 0) return {};
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(lastUpdate_ - started_);
    // Elapsed time scaled by what is left: 60 s at 250 per-mille gives 60*750/250 = 180 s.
    return FormatTimeSpan(elapsed * (1000 - perMille_) / perMille_);
}

int ProgressFillWidth(int frameWidth, int perMille)
{
    // Frame 202 at 500 per-mille: 200*500/1000 = 100 pixels.
    const qint32 scaled = (frameWidth - 2) * perMille;
    return int(RoundHalfEven(double(scaled) / 1000));
}

QString ProgressCaption(int perMille) { return QString::number(RoundHalfEven(perMille / 10.0)) + QLatin1Char('%'); }
