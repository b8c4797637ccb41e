// The equalizer stage: runs every frame of a block through the combined
// filter of its own filter bank, keeping the filter history.
#pragma once

#include "EQFilters.h"
#include "Stage.h"

class Equalizer final : public Stage, public EQFilters {
public:
    // The rate is not used: the bands are designed for StageDesignRate. The
    // history is kept: a stage switched on again continues from the last
    // frames it filtered (only a new bank, or reset, clears it).
    void prepare(uint32_t rate) override;
    // ClearHistory.
    void reset() override;
    void process(DspBlock block);

private:
    void FilterOneFrame(unsigned char *frame, int32_t depth, const CombinedCoefficients &c);
    void FilterDepthFour(unsigned char *frames, uint32_t count, const CombinedCoefficients &c);
};

// The DSP procedure the engine calls with user = the Equalizer.
inline constexpr DSPPROC *EqualizerDSP = &RunStage<Equalizer>;
