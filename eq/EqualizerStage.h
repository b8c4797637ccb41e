// The equalizer stage: runs every frame of a block through the combined
// filter of its own filter bank, keeping the filter history, or, in the
// accurate mode, through the accurate cascade.
#pragma once

#include <atomic>

#include "AccurateCascade.h"
#include "EQFilters.h"
#include "EqualizerMode.h"
#include "Stage.h"

class Equalizer final : public Stage, public EQFilters {
public:
    // The combined filter does not use the rate (its bands are designed for
    // StageDesignRate) and keeps its history: a stage switched on again
    // continues from the last frames it filtered (only a new bank, or reset,
    // clears it). The accurate cascade is designed for the rate and starts
    // from silence.
    void prepare(uint32_t rate) override;
    // ClearHistory, and the accurate cascade back to silence.
    void reset() override;
    void process(DspBlock block);

    // Window thread, at any time; the stage follows from its next block (the
    // accurate cascade then starts from silence).
    void SetMode(EqualizerMode mode) { ModeInForce.store(mode, std::memory_order_relaxed); }
    EqualizerMode Mode() const { return ModeInForce.load(std::memory_order_relaxed); }

    // Designed together with the bank on every slider change
    // (ApplyEqualizerSliders), so that a mode switch finds it ready.
    AccurateCascade Accurate;
    // The slider positions of the cascade's last publications
    // (ApplyEqualizerSliders notes them). Window thread only.
    DesignLog AccurateDesigns;

private:
    void FilterOneFrame(unsigned char *frame, int32_t depth, const CombinedCoefficients &c);
    void FilterDepthFour(unsigned char *frames, uint32_t count, const CombinedCoefficients &c);

    std::atomic<EqualizerMode> ModeInForce{EqualizerMode::Combined};
    // Audio thread: whether the last block went through the accurate cascade.
    bool AccurateRan = false;
};

// The DSP procedure the engine calls with user = the Equalizer.
inline constexpr DSPPROC *EqualizerDSP = &RunStage<Equalizer>;
