// Reading and writing one signed 16-bit little-endian sample of a DSP buffer,
// independent of the host's byte order and free of aliasing.
#pragma once

#include <cstdint>

inline int32_t ReadSample16(const unsigned char *p) {
    const uint16_t bits = static_cast<uint16_t>(p[0] | (p[1] << 8));
    return static_cast<int16_t>(bits);
}

// value must lie within -32768..32767.
inline void WriteSample16(unsigned char *p, int32_t value) {
    const uint16_t bits = static_cast<uint16_t>(value);
    p[0] = static_cast<unsigned char>(bits & 0xFF);
    p[1] = static_cast<unsigned char>(bits >> 8);
}
