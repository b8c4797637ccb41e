// A left and right value worked on together: each lane follows exactly the
// same operations, in the same order, as the one-channel formula would, so
// the results are the same bits; the compiler maps a pair to one SSE2
// register where it can.
#pragma once

#include <cstring>

#include "DspBasics.h"
#include "RoundHalfEven.h"

typedef double StereoPair __attribute__((vector_size(2 * sizeof(double))));

inline StereoPair LoadPair(const TStereoValue &value) {
    StereoPair pair;
    std::memcpy(&pair, &value, sizeof pair);
    return pair;
}

inline void StorePair(TStereoValue &value, StereoPair pair) {
    std::memcpy(&value, &pair, sizeof pair);
}

inline StereoPair SplatPair(double x) { return StereoPair{x, x}; }

// The 16-bit saturation of ClampSampleInline, lane by lane (NaN goes to the
// lower limit).
inline StereoPair ClampPair(StereoPair x) {
    const StereoPair lowLimit = SplatPair(-32768.0);
    const StereoPair highLimit = SplatPair(32767.0);
    const StereoPair low = x > lowLimit ? x : lowLimit;
    return low < highLimit ? low : highLimit;
}

// RoundHalfEvenInline, lane by lane.
inline StereoPair RoundHalfEvenPair(StereoPair x) {
    const StereoPair shifter = SplatPair(RoundingShifter);
    return (x + shifter) - shifter;
}

static_assert(sizeof(TStereoValue) == sizeof(StereoPair), "a stereo value is two doubles");
