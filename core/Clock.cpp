#include "core/Clock.h"

#include <QDateTime>
#include <cmath>

namespace {
std::function<double()> testClock;
// Day 0 of the date-time scale is 1899-12-30; only differences matter here.
constexpr double UnixEpochDay = 25569.0;
} // namespace

double Now()
{
    if (testClock) return testClock();
    return UnixEpochDay + double(QDateTime::currentMSecsSinceEpoch()) / 86400000.0;
}

void SetClockForTesting(std::function<double()> clock) { testClock = std::move(clock); }

QString FormatTimeSpan(double days)
{
    double fraction = days - std::floor(days);
    // Guard against a fraction that rounds up to a whole day.
    long long ms = std::llround(fraction * 86400000.0);
    long long secs = (ms / 1000) % 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(secs / 3600)
        .arg((secs / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(secs % 60, 2, 10, QLatin1Char('0'));
}

long long RoundHalfEven(double value)
{
    // nearbyint follows the current rounding mode, which is to-nearest-even by default.
    return static_cast<long long>(std::nearbyint(value));
}
