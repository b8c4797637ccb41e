/*
 * Sets up a StageSet: the constructor fills one slot per stage and then calls SetStartValues, so a
 * new set already holds the delay, decay and reverb tap values.
 */
#include "StageSet.h"

// The slots must follow StageId order, because Slot indexes this array by StageId. The names given
// here ("adjustable echo", "automatic gain") are not the keys that StageKey returns.
StageSet::StageSet()
    : Slots{SlotFor("equalizer", equalizer), SlotFor("echo", echo),
            SlotFor("adjustable echo", delayEcho), SlotFor("reverb", reverb),
            SlotFor("automatic gain", autoGain)} {
    SetStartValues();
}

void StageSet::SetStartValues() {
    delayEcho.EchoDelayMs.store(100);
    delayEcho.EchoDecay.store(0.5);
    const int32_t tapMs[ReverbTapCount] = {20, 30, 34, 25, 30, 20};
    const double tapGain[ReverbTapCount] = {0.6, 0.63, 0.61, 0.62, 0.61, 0.64};
    // Each tap's delay and its gain go to the same index in the reverb's two arrays.
    for (int k = 0; k < ReverbTapCount; ++k)
        reverb.ReverbTapMs[k] = tapMs[k];
    for (int k = 0; k < ReverbTapCount; ++k)
        reverb.ReverbTapGain[k] = tapGain[k];
    reverb.ReverbDelayMs.store(100);
    reverb.ReverbDecay.store(0.5);
}
