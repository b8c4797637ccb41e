// Switching a stage on a channel of the engine, as the window's check boxes
// and eqrender do. Inline, so that only programs that link the engine compile
// it; the stages themselves never call the engine.
#pragma once

#include "EffectStages.h"
#include "audio_engine.h"

// Prepares the stage's state, registers its procedure on the channel with
// user value 0 and priority 0 and keeps the handle, which is also returned
// (0 when the engine refused). A failed query of the channel's second reads
// as -1 (all bits set), as the automatic gain expects.
inline HDSP SwitchStageOn(StageId stage, HCHANNEL channel) {
    const EffectStage &s = EffectStages[stage];
    s.switchOn(s.needsChannelSecond
                   ? static_cast<int64_t>(BASS_ChannelSeconds2Bytes(channel, 1.0))
                   : 0);
    *s.handle = BASS_ChannelSetDSP(channel, s.procedure, nullptr, 0);
    return *s.handle;
}

// Removes the kept handle from the channel.
inline void SwitchStageOff(StageId stage, HCHANNEL channel) {
    BASS_ChannelRemoveDSP(channel, *EffectStages[stage].handle);
}
