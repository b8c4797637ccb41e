// The adjustable echo: a feedback echo with a live delay and decay.
#pragma once

#include <atomic>
#include <cstdint>

#include "DspBasics.h"
#include "audio_engine.h"

constexpr int32_t DelayRingSize = 88201; // two seconds at 44100 Hz plus one

extern std::atomic<int32_t> EchoDelayMs; // 0..2000, read once per call
extern std::atomic<double> EchoDecay;    // 0..1, read per frame
extern TStereoValue DelayEchoRing[DelayRingSize];
extern int32_t DelayEchoPos;
extern HDSP DelayEchoHandle;

// Milliseconds to frames at 44100 Hz, truncated toward zero.
int32_t MsecsToSamples(int32_t ms);

// A delay in milliseconds as frames that fit a two-second ring: 0..88200.
// Only delays outside 0..2000 ms are changed by the hold.
int32_t RingDelayFrames(int32_t ms);

// Clears the ring and the position before the stage is registered.
void DelayEchoSwitchOn();

void DelayEchoDSP(HDSP handle, HCHANNEL channel, void *buffer, uint32_t length, void *user);
