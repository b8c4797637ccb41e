// The output volume's arithmetic, shared by the engine's mix and the replay
// of a listening journal so that both give the same bits: each 16-bit sample
// times the volume (0..1, never NaN) as a double, saturated, rounded to the
// nearest integer (halves to even, the default rounding mode); at exactly 1
// the samples stay untouched.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

inline void ScaleByOutputVolume(int16_t *samples, size_t count, float volume) {
    if (volume == 1.0f)
        return;
    // The volume is a number from 0 to 1 (BASS_SetVolume refuses anything
    // else), so the product is never NaN; it is saturated all the same.
    const double factor = volume;
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(
            std::nearbyint(std::clamp(samples[i] * factor, -32768.0, 32767.0)));
}
