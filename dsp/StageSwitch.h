// Switching a stage on a channel of the engine, as the window's check boxes
// and eqrender do. Inline, so that only programs that link the engine compile
// it; the stages themselves never call the engine.
#pragma once

#include "Stage.h"
#include "audio_engine.h"

// Prepares the stage for the channel's rate (0 when the channel cannot be
// asked), registers its procedure on the channel with user = the stage and
// priority 0, and keeps the handle, which is also returned (0 when the engine
// refused). The stage must not be registered anywhere when this is called.
inline HDSP SwitchStageOn(StageSlot &slot, HCHANNEL channel) {
    BASS_CHANNELINFO info{};
    slot.stage->prepare(BASS_ChannelGetInfo(channel, &info) ? info.freq : 0);
    slot.handle = BASS_ChannelSetDSP(channel, slot.procedure, slot.user, 0);
    return slot.handle;
}

// Removes the kept handle from the channel; returns when the stage can no
// longer run there.
inline void SwitchStageOff(const StageSlot &slot, HCHANNEL channel) {
    BASS_ChannelRemoveDSP(channel, slot.handle);
}
