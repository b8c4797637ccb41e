// Shared helpers of the DSP tests: a fixture that puts every process-wide
// stage state back to its start, and buffers of frames.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "AutoGain.h"
#include "DelayEcho.h"
#include "EQFilters.h"
#include "Echo.h"
#include "EffectDefaults.h"
#include "EqualizerSettings.h"
#include "EqualizerStage.h"
#include "Reverb.h"
#include "TestSignals.h"

// Set by every test that changes the process-wide state, so that a test of
// the state at program start knows whether it still sees that state.
inline bool &StartUpStateTouched() {
    static bool touched = false;
    return touched;
}

// Interleaved 16-bit samples, left then right.
using Samples = std::vector<int16_t>;

// Runs a DSP procedure over the samples in place, as the engine passes them:
// little-endian bytes.
inline void RunStage(DSPPROC *proc, Samples &samples, size_t firstValue = 0,
                     size_t valueCount = SIZE_MAX) {
    if (valueCount == SIZE_MAX)
        valueCount = samples.size() - firstValue;
    std::vector<unsigned char> bytes(valueCount * 2);
    for (size_t i = 0; i < valueCount; ++i) {
        const auto u = static_cast<uint16_t>(samples[firstValue + i]);
        bytes[2 * i] = static_cast<unsigned char>(u & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(u >> 8);
    }
    proc(0, 0, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
    for (size_t i = 0; i < valueCount; ++i)
        samples[firstValue + i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

inline Samples Silence(size_t frames) { return Samples(frames * 2, 0); }

// Music-like noise: a random walk with occasional jumps, reproducible.
inline Samples Noise(size_t frames, uint32_t seed = 12345) {
    return testsupport::RandomWalk(frames, seed);
}

inline void CentreAllSliders() {
    const int32_t centred[10] = {};
    ApplyEqualizerPositions(centred, 0, 100);
}

class DspState : public ::testing::Test {
protected:
    void SetUp() override {
        StartUpStateTouched() = true;
        ClearHistory();
        InitBands(DefaultBandFreqs);
        SetEffectStartValues();
        EchoSwitchOn();
        DelayEchoSwitchOn();
        ReverbSwitchOn();
        AutoGainSwitchOn(176400);
    }
};
