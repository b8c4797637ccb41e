// The fixed echo: every frame gets half of the dry input 11200 frames earlier.
#pragma once

#include "DspBasics.h"
#include "audio_engine.h"

constexpr int32_t EchoRingSize = 11200;

extern TStereoValue EchoRing[EchoRingSize];
extern int32_t EchoPos;
extern HDSP EchoHandle;

// Clears the ring and the position: what switching the echo on does before
// the stage is registered.
void EchoSwitchOn();

void EchoDSP(HDSP handle, HCHANNEL channel, void *buffer, uint32_t length, void *user);
