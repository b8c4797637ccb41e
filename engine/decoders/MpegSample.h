// Converts a decoded MPEG float sample to 16 bits the way mpg123 does for its
// signed 16-bit output: scale by 32768, round half to even, saturate.
#pragma once

#include <cmath>
#include <cstdint>

namespace engine {

inline int16_t mpegFloatToS16(float x) {
    const double v = static_cast<double>(x) * 32768.0;
    if (!(v == v))
        return 0;
    if (v >= 32767.0)
        return 32767;
    if (v <= -32768.0)
        return -32768;
    // The default rounding mode rounds to nearest, ties to even.
    return static_cast<int16_t>(std::nearbyint(v));
}

} // namespace engine
