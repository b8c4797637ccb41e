/*
 * Lists the stages in running order with each one's name, DSP procedure, handle slot and
 * preparation routine. Only the automatic gain asks for the channel's second.
 */
#include "EffectStages.h"

#include "AutoGain.h"
#include "DelayEcho.h"
#include "Echo.h"
#include "EqualizerStage.h"
#include "Reverb.h"

namespace {

// Does nothing, so the equalizer's history survives being switched on again.
void KeepHistory(int64_t) {}
void ClearEcho(int64_t) { EchoSwitchOn(); }
void ClearDelayEcho(int64_t) { DelayEchoSwitchOn(); }
void ClearReverb(int64_t) { ReverbSwitchOn(); }

} // namespace

const EffectStage EffectStages[StageCount] = {
    {"equalizer", EqualizerDSP, &EqualizerHandle, false, KeepHistory},
    {"echo", EchoDSP, &EchoHandle, false, ClearEcho},
    {"adjustable echo", DelayEchoDSP, &DelayEchoHandle, false, ClearDelayEcho},
    {"reverb", ReverbDSP, &ReverbHandle, false, ClearReverb},
    {"automatic gain", AutoGainDSP, &AutoGainHandle, true, AutoGainSwitchOn},
};
