// The automatic gain: a gain that loud values cut at once and quiet periods
// raise step by step.
#pragma once

#include <cstdint>

#include "audio_engine.h"

extern double AutoGainFactor;
extern int32_t AutoGainPeriod;
extern int32_t AutoGainCount;
extern int32_t AutoGainPeak;
extern int32_t AutoGainQuietRun;
extern HDSP AutoGainHandle;

// Starts afresh before the stage is registered: gain 1.0, counters 0, and a
// period of one second of the channel: bytesPerSecond is what the engine
// reports for 1.0 s of the channel's 16-bit data, read as a signed 64-bit
// number (a failed query, all bits set, reads as -1), halved toward zero.
void AutoGainSwitchOn(int64_t bytesPerSecond);

void AutoGainDSP(HDSP handle, HCHANNEL channel, void *buffer, uint32_t length, void *user);
