// The equalizer stage: the DSP procedure that runs every frame of a block
// through the combined filter, keeping the filter history.
#pragma once

#include "audio_engine.h"

// The handle of the stage's last registration (window thread only).
extern HDSP EqualizerHandle;

void EqualizerDSP(HDSP handle, HCHANNEL channel, void *buffer, uint32_t length, void *user);
