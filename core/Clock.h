#pragma once
// Time for progress displays: a monotonic clock that tests can replace, and
// the remaining-time text the window shows.

#include <QString>
#include <chrono>
#include <functional>

using TClock = std::chrono::steady_clock;

TClock::time_point Now();
// Tests replace the clock; an empty function restores the real one.
void SetClockForTesting(std::function<TClock::time_point()> clock);

// "h:nn:ss": hours without leading zero, all of them (25 h is "25:00:00"),
// the fraction of a second dropped.
QString FormatTimeSpan(std::chrono::milliseconds span);
// A length of play in whole seconds: "m:ss", or "h:mm:ss" from an hour on.
QString FormatPlayingTime(qint64 seconds);
// Round to nearest, halves to the even neighbour.
long long RoundHalfEven(double value);
