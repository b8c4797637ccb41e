/*
 * Converts the engine's 16-bit samples to and from floats, mixes channels into an interleaved
 * stereo int32 accumulator, saturates that mix back to 16 bits and hands volume scaling to
 * ScaleByOutputVolume. Summing in int32 lets several channels exceed the 16-bit range, with one
 * clamp only at the end.
 */
#include "SampleConversion.h"

#include "OutputVolume.h"
#include "UnitSample16.h"

#include <algorithm>
#include <cmath>

namespace engine {

void samplesToFloat(const int16_t *in, float *out, size_t count) {
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(in[i]) / 32768.0f;
}

void floatToSamples(const float *in, int16_t *out, size_t count) {
    for (size_t i = 0; i < count; ++i)
        out[i] = UnitToSample16(in[i]);
}

void addToStereoMix(const int16_t *in, uint32_t chans, size_t frames, int32_t *mix) {
    // Mono frames are one sample each, added to both left and right; mix holds 2 * frames values.
    if (chans == 1) {
        for (size_t f = 0; f < frames; ++f) {
            mix[2 * f] += in[f];
            mix[2 * f + 1] += in[f];
        }
        return;
    }
    // Frame f starts at f * chans and only its first two samples are added, so chans must be at
    // least 2 here.
    for (size_t f = 0; f < frames; ++f) {
        mix[2 * f] += in[f * chans];
        mix[2 * f + 1] += in[f * chans + 1];
    }
}

void saturateMix(const int32_t *mix, int16_t *out, size_t samples) {
    for (size_t i = 0; i < samples; ++i) {
        int32_t v = mix[i];
        // Out-of-range sums clamp to the nearest limit: 40000 gives 32767, -40000 gives -32768.
        out[i] = static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
    }
}

void scaleSamples(int16_t *samples, size_t count, float volume) {
    ScaleByOutputVolume(samples, count, volume);
}

} // namespace engine
