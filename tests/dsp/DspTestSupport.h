// Shared helpers of the DSP tests: a fixture with a fresh stage set of its
// own, and running a stage over buffers of frames.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "EqualizerSettings.h"
#include "StageSet.h"
#include "TestSignals.h"
#include "TwoFrames.h"

// Interleaved 16-bit samples, left then right.
using Samples = std::vector<int16_t>;

// Runs a DSP procedure with its user value over the samples in place, as the
// engine passes them: little-endian bytes.
inline void RunProcedure(DSPPROC *proc, void *user, Samples &samples, size_t firstValue = 0,
                         size_t valueCount = SIZE_MAX) {
    if (valueCount == SIZE_MAX)
        valueCount = samples.size() - firstValue;
    std::vector<unsigned char> bytes(valueCount * 2);
    for (size_t i = 0; i < valueCount; ++i) {
        const auto u = static_cast<uint16_t>(samples[firstValue + i]);
        bytes[2 * i] = static_cast<unsigned char>(u & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(u >> 8);
    }
    proc(0, 0, bytes.data(), static_cast<uint32_t>(bytes.size()), user);
    for (size_t i = 0; i < valueCount; ++i)
        samples[firstValue + i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

// A stage through the procedure the engine calls for it (RunStage<S>).
template <class S>
void Process(S &stage, Samples &samples, size_t firstValue = 0, size_t valueCount = SIZE_MAX) {
    RunProcedure(&RunStage<S>, &stage, samples, firstValue, valueCount);
}

// A stage of a set through its slot, as a switch registers it.
inline void ProcessSlot(const StageSlot &slot, Samples &samples, size_t firstValue = 0,
                        size_t valueCount = SIZE_MAX) {
    RunProcedure(slot.procedure, slot.user, samples, firstValue, valueCount);
}

// The loops this processor can run the stages with: two frames at once
// (where it has AVX) and pairs alone.
inline std::vector<bool> TwoFramesChoices() {
    return TwoFramesSupported ? std::vector<bool>{true, false} : std::vector<bool>{false};
}

inline Samples Silence(size_t frames) { return Samples(frames * 2, 0); }

// Music-like noise: a random walk with occasional jumps, reproducible.
inline Samples Noise(size_t frames, uint32_t seed = 12345) {
    return testsupport::RandomWalk(frames, seed);
}

inline void CentreAllSliders(EQFilters &bank) {
    const int32_t centred[10] = {};
    ApplyEqualizerPositions(bank, centred, 0, 100);
}

// Every stage of a set prepared for a 44100 Hz source, as switching it on
// does (the automatic gain's period: 88200 values).
inline void PrepareAll(StageSet &set, uint32_t rate = 44100) {
    for (int stage = 0; stage < StageCount; ++stage)
        set.Slot(static_cast<StageId>(stage)).stage->prepare(rate);
}

// A set of the test's own as the player has it before any stage has run,
// every stage prepared for a 44100 Hz source.
class DspState : public ::testing::Test {
protected:
    DspState() { PrepareAll(set); }

    StageSet set;
    Equalizer &eq = set.equalizer;
    Echo &echo = set.echo;
    DelayEcho &delayEcho = set.delayEcho;
    Reverb &reverb = set.reverb;
    AutoGain &autoGain = set.autoGain;
};
