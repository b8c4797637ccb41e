#include "StageChain.h"

#include <cstdio>
#include <string>

#include "DelayEcho.h"
#include "EQFilters.h"
#include "EffectDefaults.h"
#include "EqualizerSettings.h"
#include "PcmOutput.h"
#include "Reverb.h"
#include "SourceChannel.h"
#include "StageSwitch.h"

namespace {

// The amplification slider's maximum.
constexpr int32_t AmplificationSliderMax = 100;

} // namespace

void SetStageParameters(const RenderOptions &options) {
    SetEffectStartValues();
    if (options.delayEcho) {
        EchoDelayMs.store(options.delayEchoMs);
        EchoDecay.store(options.delayEchoDecay);
    }
    if (options.reverb) {
        ReverbDelayMs.store(options.reverbMs);
        ReverbDecay.store(options.reverbDecay);
    }
}

void DesignEqualizer(const RenderOptions &options) {
    // A slider's position is the negated value it shows.
    int32_t bandPositions[BandCount];
    for (int i = 0; i < BandCount; ++i)
        bandPositions[i] = -options.bandGains[i];
    // As in the window: the centred sliders give the filter in force at start,
    // and an unstable setting leaves it in force.
    const int32_t centred[BandCount] = {};
    ApplyEqualizerPositions(centred, 0, AmplificationSliderMax);
    ApplyEqualizerPositions(bandPositions, -options.amplification, AmplificationSliderMax);
}

void SwitchOnStages(HCHANNEL channel, const RenderOptions &options) {
    if (options.equalizer) {
        DesignEqualizer(options);
        if (CombinedFilterHeld())
            std::fputs("eqrender: this equalizer setting is unstable (its feedback would run away); "
                       "rendering with the flat equalizer instead\n",
                       stderr);
    }
    const bool wanted[StageCount] = {options.equalizer, options.echo, options.delayEcho,
                                     options.reverb, options.autoGain};
    for (int stage = 0; stage < StageCount; ++stage) {
        if (wanted[stage] && SwitchStageOn(static_cast<StageId>(stage), channel) == 0)
            throw RenderFailure(std::string("cannot switch on the ") + EffectStages[stage].name +
                                ": " + EngineErrorText(BASS_ErrorGetCode()));
    }
}
