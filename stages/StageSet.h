// The five stages of one player (or of one render) as one object: each stage
// with its own state, its slot (procedure, user value, handle of the last
// registration) and the parameters' start values. The window owns one set,
// eqrender another; two sets share nothing, so two of them may run at once
// on different channels and threads.
//
// Adding a stage: a member, its id before StageCount, and its slot in the
// constructor. The window's re-apply on opening a file, eqrender's chain,
// the block-split and concurrency tests and the DSP benchmark follow the
// slots.
#pragma once

#include "AutoGain.h"
#include "DelayEcho.h"
#include "Echo.h"
#include "EqualizerStage.h"
#include "Reverb.h"
#include "Stage.h"

// In the order eqrender registers them, which is the order they run.
enum StageId { StageEqualizer, StageEcho, StageDelayEcho, StageReverb, StageAutoGain, StageCount };

class StageSet {
public:
    // Every stage as at program start, with the start values set.
    StageSet();
    StageSet(const StageSet &) = delete;
    StageSet &operator=(const StageSet &) = delete;

    // The parameters' start values, in the order the window's creation handler
    // sets them: the adjustable echo's delay 100 ms and decay 0.5, the
    // reverb's six taps, its delay 100 ms and decay 0.5. Window thread.
    void SetStartValues();

    // Which filter the equalizer runs (what a preset saves and restores with
    // the sliders). Window thread, at any time.
    EqualizerMode EqualizerModeInForce() const { return equalizer.Mode(); }
    void SetEqualizerMode(EqualizerMode mode) { equalizer.SetMode(mode); }

    StageSlot &Slot(StageId stage) { return Slots[stage]; }
    const StageSlot &Slot(StageId stage) const { return Slots[stage]; }

    Equalizer equalizer;
    Echo echo;
    DelayEcho delayEcho;
    Reverb reverb;
    AutoGain autoGain;

private:
    StageSlot Slots[StageCount];
};
