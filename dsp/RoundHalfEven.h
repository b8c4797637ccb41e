// Rounding to the nearest whole number, ties to even, without a library call.
#pragma once

// Adding and taking away 1.5 * 2^52 leaves no fraction bits, so the sum is
// rounded in the current rounding mode (to nearest, ties to even, which the
// program never changes): the result equals std::nearbyint(x) for
// |x| < 2^51. Larger values, infinities and NaN keep their sign or stay NaN,
// so a caller that holds the result to a range afterwards, or holds x to a
// smaller range before, gets exactly what nearbyint would give.
constexpr double RoundingShifter = 6755399441055744.0; // 1.5 * 2^52

inline double RoundHalfEvenInline(double x) { return (x + RoundingShifter) - RoundingShifter; }
