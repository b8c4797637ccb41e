// A sample on the unit scale (full scale at +-1.0, as float sources hold
// them) as a signed 16-bit sample.
#pragma once

#include "RoundHalfEven.h"

#include <cstdint>

// x * 32768 rounded to the nearest integer (halves to even), saturated to
// -32768..32767: values beyond +-1.0 clip at the limits, never wrap. NaN
// becomes 0. The product is exact for any float and for doubles of up to 53
// significant bits, so only the rounding decides.
inline int16_t UnitToSample16(double x) {
    double v = x * 32768.0;
    if (v != v)
        v = 0.0;
    else if (v < -32768.0)
        v = -32768.0;
    else if (v > 32767.0)
        v = 32767.0;
    return static_cast<int16_t>(RoundHalfEvenInline(v));
}
