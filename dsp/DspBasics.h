// The basics every DSP stage shares: the stereo value its history and delay
// rings hold, reading and writing one 16-bit sample of a block, and the
// saturation to the 16-bit range. Nothing here knows about any one stage.
#pragma once

#include <cstdint>

// One stereo value: the type of every filter-history and delay-ring entry.
struct TStereoValue {
    double left;
    double right;
};

// Reads one signed 16-bit little-endian sample of a DSP buffer, independent
// of the host's byte order and free of aliasing.
inline int32_t ReadSample16(const unsigned char *p) {
    const uint16_t bits = static_cast<uint16_t>(p[0] | (p[1] << 8));
    return static_cast<int16_t>(bits);
}

// Writes one sample; value must lie within -32768..32767.
inline void WriteSample16(unsigned char *p, int32_t value) {
    const uint16_t bits = static_cast<uint16_t>(value);
    p[0] = static_cast<unsigned char>(bits & 0xFF);
    p[1] = static_cast<unsigned char>(bits >> 8);
}

// Saturates to -32768..32767, keeping any fraction inside the range. Written
// so that the compiler can map it to max/min instructions: "x > lo ? x : lo"
// sends NaN to the lower limit.
inline double ClampSampleInline(double x) {
    const double low = x > -32768.0 ? x : -32768.0;
    return low < 32767.0 ? low : 32767.0;
}
