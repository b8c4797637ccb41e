// Conversions between the engine's 16-bit samples and the resampler's floats.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// Exact: x / 32768.
void samplesToFloat(const int16_t *in, float *out, size_t count);

// x * 32768 rounded to the nearest integer (halves to even), saturated to
// -32768..32767; NaN becomes 0.
void floatToSamples(const float *in, int16_t *out, size_t count);

// Adds a channel's frames into the stereo mix: mono feeds both sides, more
// than two channels contribute their first two.
void addToStereoMix(const int16_t *in, uint32_t chans, size_t frames, int32_t *mix);

// The stereo mix back to 16 bits with saturation.
void saturateMix(const int32_t *mix, int16_t *out, size_t samples);

// Multiplies each sample by volume (0..1, never NaN), rounded to the nearest
// integer (halves to even) and saturated; at exactly 1 it leaves them
// untouched. The arithmetic is ScaleByOutputVolume's (dsp/OutputVolume.h),
// which a journal's replay applies too.
void scaleSamples(int16_t *samples, size_t count, float volume);

} // namespace engine
