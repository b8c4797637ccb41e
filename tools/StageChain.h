// Switches the chosen stages of a render's own stage set on for a channel, as
// the window's handlers do: each starts from its program-start state, then
// its switch-on, then it is registered with priority 0 in the order
// equalizer, echo, adjustable echo, reverb, automatic gain (equal priorities
// run in the order they were set).
#pragma once

#include "RenderOptions.h"
#include "StageSet.h"
#include "audio_engine.h"

// Sets the effects' start values, then the parameters given on the command
// line. Call once, before SwitchOnStages.
void SetStageParameters(StageSet &stages, const RenderOptions &options);

// Designs and combines the bank's bands from --eq and --amp (all bands at 0
// and the amplification at 0 when they are not given), starting from the
// centred sliders as the window does: an unstable setting leaves their flat
// filter in force (CombinedFilterHeld() tells). Designs the accurate cascade
// from the same sliders and sets the mode of --eq-mode.
void DesignEqualizer(Equalizer &equalizer, const RenderOptions &options);

// Throws RenderFailure when the engine refuses a registration. The set must
// outlive the channel (or the stages' removal from it).
void SwitchOnStages(StageSet &stages, HCHANNEL channel, const RenderOptions &options);
