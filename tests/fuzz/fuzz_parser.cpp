// Any bytes as the encoder's console output, cut into chunks of any size, with
// any clock and any (possible) run state: the parser never lets anything escape,
// the batch progress stays within 0..1000 and the view only ever gets a bar
// inside its frame, an "N%" caption of 0..100 and an "h:nn:ss" remaining time.
#include <QRegularExpression>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

#include "core/RunState.h"
#include "encode/EncoderOutputParser.h"
#include "core/Clock.h"
#include "core/ProgressView.h"

namespace {

struct CheckingView final : IProgressView {
    int Frame = 2;
    void SetCurrentFileName(const QString&) override {}
    int ProgressFrameWidth() const override { return Frame; }
    void SetProgressPanel(int width, const QString& caption) override
    {
        static const QRegularExpression percent(QStringLiteral("^(\\d|[1-9]\\d|100)%$"));
        if (width < 0 || width > Frame - 2 || !percent.match(caption).hasMatch()) abort();
    }
    void SetRemainingTime(const QString& text) override
    {
        static const QRegularExpression span(QStringLiteral("^(\\d|1\\d|2[0-3]):[0-5]\\d:[0-5]\\d$"));
        if (!span.match(text).hasMatch()) abort();
    }
};

double clockNow = 0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // Durations as the probe and the graph give them: 100-ns units from a
    // nanosecond count, so never above INT64_MAX / 100.
    constexpr qint64 kLongest = LLONG_MAX / 100;
    TRunState state;
    state.CurrentDuration = in.ConsumeIntegralInRange<qint64>(0, kLongest);
    state.DoneDuration = in.ConsumeIntegralInRange<qint64>(0, kLongest);
    state.TotalDuration = in.ConsumeBool() ? state.DoneDuration + state.CurrentDuration
                                           : in.ConsumeIntegralInRange<qint64>(0, kLongest);
    clockNow = 45000.0;
    state.BatchStartTime = clockNow - in.ConsumeIntegralInRange<int>(0, 86400 * 3) * OneSecond;
    SetClockForTesting([] { return clockNow; });

    CheckingView view;
    view.Frame = in.ConsumeIntegralInRange<int>(2, 4000);
    if (in.ConsumeBool()) PercentColumn = 0;   // otherwise kept from the last input, as in a program's run
    TEncoderOutputParser parser(state, view);
    parser.Reset();

    while (in.remaining_bytes() > 0) {
        const size_t length = in.ConsumeIntegralInRange<size_t>(0, 256);
        const bool ended = in.ConsumeIntegralInRange<int>(0, 15) == 0;
        clockNow += in.ConsumeIntegralInRange<int>(0, 3000) / 1000.0 * OneSecond;
        const std::string chunk = in.ConsumeBytesAsString(length);
        parser.ParseEncoderOutput(chunk.data(), quint32(chunk.size()), ended);
        const int p = state.TotalProcess.Position();
        if (p < 0 || p > 1000) abort();
        // Complete lines are handled at once; only an unfinished line waits.
        if (ended ? !parser.HeldBackText.isEmpty() : parser.HeldBackText.contains("\r\n")) abort();
        (void)parser.LastOutputLine();
    }
    SetClockForTesting({});
    return 0;
}
