// The one rate the five stages are designed for. The equalizer's band design
// and every conversion of milliseconds to frames (the adjustable echo's delay,
// the reverb's taps, the ring of two seconds) take a second as this many
// frames, whatever the rate of the frames a stage is given: the stages run on
// the source's own frames, before the engine resamples them to its output
// rate, so on a 48000 Hz file the bands sit 8.8 % higher and the echoes are
// 8.1 % shorter than written (see docs/ARCHITECTURE.md). The automatic gain
// measures its period in the source's own rate (Stage::prepare), and the
// equalizer's accurate mode designs its sections for that rate.
#pragma once

#include <cstdint>

constexpr int32_t StageDesignRate = 44100;
