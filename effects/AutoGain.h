// The automatic gain: a gain that loud values cut at once and quiet periods
// raise step by step.
#pragma once

#include <cstdint>

#include "Stage.h"

class AutoGain final : public Stage {
public:
    // Starts afresh before the stage is registered: a period of one second of
    // the source at its own rate (rate frames of two values; 0 for an unknown
    // rate, a period that never ends), then reset.
    void prepare(uint32_t rate) override;
    // Gain 1.0, counters 0; the period stays.
    void reset() override;
    void process(DspBlock block);

    double AutoGainFactor = 1.0;
    int32_t AutoGainPeriod = 0;
    int32_t AutoGainCount = 0;
    int32_t AutoGainPeak = 0;
    int32_t AutoGainQuietRun = 0;
};

// The DSP procedure the engine calls with user = the AutoGain.
inline constexpr DSPPROC *AutoGainDSP = &RunStage<AutoGain>;
