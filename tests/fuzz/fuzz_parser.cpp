// Any bytes as the encoder's console output, cut into chunks of any size, with
// any clock and any (possible) batch: the parser never lets anything escape,
// reports only percentages of 1..100, and the batch progress it drives stays
// within 0..1000, with a bar inside its frame, an "N%" caption of 0..100 and an
// "h:nn:ss" remaining time.
#include <QRegularExpression>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

#include "conversion/BatchProgress.h"
#include "core/Clock.h"
#include "encode/EncoderOutputParser.h"

namespace {

TClock::time_point clockNow{};

void CheckDisplay(const TBatchProgress& progress, int frame)
{
    static const QRegularExpression percent(QStringLiteral("^(\\d|[1-9]\\d|100)%$"));
    // A day or more shows all its hours.
    static const QRegularExpression span(QStringLiteral("^(\\d|[1-9]\\d+):[0-5]\\d:[0-5]\\d$"));
    const int p = progress.PerMille();
    if (p < 0 || p > 1000) abort();
    const int width = ProgressFillWidth(frame, p);
    if (width < 0 || width > frame - 2 || !percent.match(ProgressCaption(p)).hasMatch()) abort();
    const QString remaining = progress.Remaining();
    if (!remaining.isEmpty() && !span.match(remaining).hasMatch()) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // Durations as the probe and the graph give them: 100-ns units from a
    // nanosecond count, so never above INT64_MAX / 100.
    constexpr qint64 kLongest = LLONG_MAX / 100;
    const qint64 current = in.ConsumeIntegralInRange<qint64>(0, kLongest);
    const qint64 done = in.ConsumeIntegralInRange<qint64>(0, kLongest);
    const qint64 total = in.ConsumeBool() ? done + current : in.ConsumeIntegralInRange<qint64>(0, kLongest);
    clockNow = TClock::time_point{std::chrono::hours(1000)};
    TBatchProgress progress;
    progress.Start(total, clockNow - std::chrono::seconds(in.ConsumeIntegralInRange<int>(0, 86400 * 3)));
    progress.SetDone(done);
    SetClockForTesting([] { return clockNow; });
    const int frame = in.ConsumeIntegralInRange<int>(2, 4000);

    TEncoderOutputParser parser;
    parser.OnPercentage = [&](int percentage) {
        if (percentage < 1 || percentage > 100) abort();
        progress.InFlight(0, TBatchProgress::EncodingWeight(current, percentage), true, Now());
        CheckDisplay(progress, frame);
    };
    parser.Reset();

    while (in.remaining_bytes() > 0) {
        const size_t length = in.ConsumeIntegralInRange<size_t>(0, 256);
        const bool ended = in.ConsumeIntegralInRange<int>(0, 15) == 0;
        clockNow += std::chrono::milliseconds(in.ConsumeIntegralInRange<int>(0, 3000));
        const std::string chunk = in.ConsumeBytesAsString(length);
        parser.ParseEncoderOutput(chunk.data(), quint32(chunk.size()), ended);
        // Complete lines are handled at once; only an unfinished line waits.
        if (ended ? !parser.HeldBackText.isEmpty() : parser.HeldBackText.contains("\r\n")) abort();
        (void)parser.LastOutputLine();
    }
    SetClockForTesting({});
    return 0;
}
