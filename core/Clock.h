#pragma once
// Date-times are days as a floating-point number, as the run state keeps them.

#include <QString>
#include <functional>

double Now();
// Tests replace the wall clock; an empty function restores it.
void SetClockForTesting(std::function<double()> clock);

constexpr double OneSecond = 1.0 / 86400.0;

// "h:nn:ss" of a time of day: hours without leading zero, counted modulo 24,
// the fraction of a second dropped.
QString FormatTimeSpan(double days);
// Round to nearest, halves to the even neighbour.
long long RoundHalfEven(double value);
