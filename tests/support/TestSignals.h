// The test signals every test folder (and the DSP benchmark) generates: each
// one reproducible from its arguments, interleaved signed 16-bit samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

using Samples16 = std::vector<int16_t>;

// A sine of peak at hz on every channel, rounded to the nearest integer.
Samples16 Tone(size_t frames, int channels, double hz, double peak, int rate = 44100);

// On channel c a sine of peak at hz + c * hzStep (44100 Hz), plus uniform
// noise in -noise..noise from a Mersenne twister seeded with seed; rounded,
// then saturated to 16 bits.
Samples16 ToneAndNoise(size_t frames, int channels, double peak, double hz, double hzStep,
                       int noise, uint32_t seed);

// White noise in -peak..peak, one value of a fixed linear congruential
// sequence per sample: every block differs from every other.
Samples16 WhiteNoise(size_t frames, int channels, int peak, uint32_t seed = 12345);

// Music-like stereo noise: a random walk with occasional jumps to anywhere in
// the 16-bit range (so it reaches both limits now and then).
Samples16 RandomWalk(size_t frames, uint32_t seed = 12345);

// A few drifting stereo partials plus a slow random walk, below full scale.
Samples16 DriftingPartials(size_t frames, uint32_t seed = 2024);

// A stereo programme of parts, in turn: a quarter of loud noise, quiet tones
// (different on each side), silence, a full-scale square, a medium tone.
Samples16 ProgrammeOfParts(int rate, double seconds);

} // namespace testsupport
