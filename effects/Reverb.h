// The six-tap feedback reverb.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "DelayEcho.h"
#include "DspBasics.h"
#include "Stage.h"

constexpr int ReverbTapCount = 6;

class Reverb final : public Stage {
public:
    // The ring is allocated here, once, cleared.
    Reverb();
    // The rate is not used (delays are taken at StageDesignRate); clears the
    // ring and the position, as switching the reverb on does.
    void prepare(uint32_t rate) override;
    void reset() override;
    void process(DspBlock block);

    std::atomic<int32_t> ReverbDelayMs{0}; // 0..2000, read once per call
    std::atomic<double> ReverbDecay{0.0};  // 0..1, read once per call
    // Fixed once the start values are set; written only while not registered.
    int32_t ReverbTapMs[ReverbTapCount] = {};
    double ReverbTapGain[ReverbTapCount] = {};
    // The saturated outputs of the last 88201 frames, fractions kept; written
    // by the window thread only while the stage is not registered.
    std::vector<TStereoValue> ReverbRing;
    int32_t ReverbPos = 0;
};

// The DSP procedure the engine calls with user = the Reverb.
inline constexpr DSPPROC *ReverbDSP = &RunStage<Reverb>;
