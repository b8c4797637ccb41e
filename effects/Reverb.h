// The six-tap feedback reverb.
#pragma once

#include <atomic>
#include <cstdint>

#include "DelayEcho.h"
#include "DspBasics.h"
#include "audio_engine.h"

constexpr int ReverbTapCount = 6;

extern std::atomic<int32_t> ReverbDelayMs; // 0..2000, read once per call
extern std::atomic<double> ReverbDecay;    // 0..1, read per frame
extern int32_t ReverbTapMs[ReverbTapCount];  // fixed after start-up
extern double ReverbTapGain[ReverbTapCount]; // fixed after start-up
extern TStereoValue ReverbRing[DelayRingSize];
extern int32_t ReverbPos;
extern HDSP ReverbHandle;

// Clears the ring and the position before the stage is registered.
void ReverbSwitchOn();

void ReverbDSP(HDSP handle, HCHANNEL channel, void *buffer, uint32_t length, void *user);
