#include "core/Clock.h"

#include <cmath>

namespace {
std::function<TClock::time_point()> testClock;
} // namespace

TClock::time_point Now() { return testClock ? testClock() : TClock::now(); }

void SetClockForTesting(std::function<TClock::time_point()> clock) { testClock = std::move(clock); }

QString FormatTimeSpan(std::chrono::milliseconds span)
{
    using namespace std::chrono;
    // A remaining time: a day or more keeps all its hours; a negative span wraps as a time of day.
    const long long day = duration_cast<milliseconds>(hours(24)).count();
    const long long ms = span.count() >= 0 ? span.count() : ((span.count() % day) + day) % day;
    const long long secs = ms / 1000;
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

QString FormatPlayingTime(qint64 seconds)
{
    const auto two = [](qint64 v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    if (seconds < 3600) return QString::number(seconds / 60) + QLatin1Char(':') + two(seconds % 60);
    return QString::number(seconds / 3600) + QLatin1Char(':') + two(seconds / 60 % 60) + QLatin1Char(':') +
           two(seconds % 60);
}
