/*
 * Prepares a render's StageSet the way the player's window would. SetStageParameters loads the
 * start values, then the delay and decay values from the command line. DesignEqualizer replays the
 * slider path. SwitchOnStages designs the equalizer when it is wanted, then registers each chosen
 * stage in StageId order and throws on the first one the engine refuses.
 */
#include "StageChain.h"

#include <cstdio>
#include <string>

#include "EqualizerSettings.h"
#include "PcmOutput.h"
#include "SourceChannel.h"
#include "StageSwitch.h"

namespace {

// The amplification slider's maximum.
constexpr int32_t AmplificationSliderMax = 100;

} // namespace

void SetStageParameters(StageSet &stages, const RenderOptions &options) {
    stages.SetStartValues();
    if (options.delayEcho) {
        stages.delayEcho.EchoDelayMs.store(options.delayEchoMs);
        stages.delayEcho.EchoDecay.store(options.delayEchoDecay);
    }
    if (options.reverb) {
        stages.reverb.ReverbDelayMs.store(options.reverbMs);
        stages.reverb.ReverbDecay.store(options.reverbDecay);
    }
}

void DesignEqualizer(Equalizer &equalizer, const RenderOptions &options) {
    // A slider's position is the negated value it shows.
    int32_t bandPositions[BandCount];
    for (int i = 0; i < BandCount; ++i)
        bandPositions[i] = -options.bandGains[i];
    // As in the window: the centred sliders give the filter in force at start,
    // and an unstable setting leaves it in force.
    const int32_t centred[BandCount] = {};
    // Applying centred sliders first makes the held filter flat whenever the requested setting
    // turns out unstable.
    ApplyEqualizerSliders(equalizer, centred, 0, AmplificationSliderMax);
    // The amplification is negated like the bands, so --amp 20 is position -20.
    ApplyEqualizerSliders(equalizer, bandPositions, -options.amplification, AmplificationSliderMax);
    equalizer.SetMode(options.eqMode);
}

void SwitchOnStages(StageSet &stages, HCHANNEL channel, const RenderOptions &options) {
    if (options.equalizer) {
        DesignEqualizer(stages.equalizer, options);
        if (options.eqMode == EqualizerMode::Combined && stages.equalizer.CombinedFilterHeld())
            std::fputs("eqrender: this equalizer setting is unstable (its feedback would run away); "
                       "rendering with the flat equalizer instead\n",
                       stderr);
    }
    // The initializer order must follow StageId, since each index is cast to a StageId below.
    const bool wanted[StageCount] = {options.equalizer, options.echo, options.delayEcho,
                                     options.reverb, options.autoGain};
    for (int stage = 0; stage < StageCount; ++stage) {
        StageSlot &slot = stages.Slot(static_cast<StageId>(stage));
        // A result of 0 from SwitchStageOn counts as refusal, and the reason is taken from the
        // engine's last error code.
        if (wanted[stage] && SwitchStageOn(slot, channel) == 0)
            throw RenderFailure(std::string("cannot switch on the ") + slot.name + ": " +
                                EngineErrorText(BASS_ErrorGetCode()));
    }
}
