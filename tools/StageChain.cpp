#include "StageChain.h"

#include <cstdio>
#include <string>

#include "AutoGain.h"
#include "DelayEcho.h"
#include "EffectDefaults.h"
#include "Echo.h"
#include "EqualizerSettings.h"
#include "EqualizerStage.h"
#include "PcmOutput.h"
#include "Reverb.h"
#include "SourceChannel.h"

namespace {

// The amplification slider's maximum.
constexpr int32_t AmplificationSliderMax = 100;

HDSP Register(HCHANNEL channel, DSPPROC *procedure, const char *name)
{
    HDSP handle = BASS_ChannelSetDSP(channel, procedure, nullptr, 0);
    if (!handle)
        throw RenderFailure(std::string("cannot switch on the ") + name + ": " +
                            EngineErrorText(BASS_ErrorGetCode()));
    return handle;
}

} // namespace

void SetStageParameters(const RenderOptions &options)
{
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

void DesignEqualizer(const RenderOptions &options)
{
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

void SwitchOnStages(HCHANNEL channel, const RenderOptions &options)
{
    if (options.equalizer) {
        DesignEqualizer(options);
        if (CombinedFilterHeld())
            std::fputs("eqrender: this equalizer setting is unstable (its feedback would run away); "
                       "rendering with the flat equalizer instead\n",
                       stderr);
        EqualizerHandle = Register(channel, EqualizerDSP, "equalizer");
    }
    if (options.echo) {
        EchoSwitchOn();
        EchoHandle = Register(channel, EchoDSP, "echo");
    }
    if (options.delayEcho) {
        DelayEchoSwitchOn();
        DelayEchoHandle = Register(channel, DelayEchoDSP, "adjustable echo");
    }
    if (options.reverb) {
        ReverbSwitchOn();
        ReverbHandle = Register(channel, ReverbDSP, "reverb");
    }
    if (options.autoGain) {
        // A failed query (all bits set) reads as -1, as the stage expects.
        AutoGainSwitchOn(static_cast<int64_t>(BASS_ChannelSeconds2Bytes(channel, 1.0)));
        AutoGainHandle = Register(channel, AutoGainDSP, "automatic gain");
    }
}
