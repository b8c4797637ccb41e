// The adjustable echo: a feedback echo with a live delay and decay.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "DesignRate.h"
#include "DspBasics.h"
#include "Stage.h"

// Two seconds at the design rate plus one entry: the ring of the adjustable
// echo and of the reverb.
constexpr int32_t DelayRingSize = 2 * StageDesignRate + 1;

// Milliseconds to frames at StageDesignRate (whatever the rate of the frames),
// truncated toward zero.
int32_t MsecsToSamples(int32_t ms);

// A delay in milliseconds as frames that fit a two-second ring: 0..88200.
// Only delays outside 0..2000 ms are changed by the hold.
int32_t RingDelayFrames(int32_t ms);

class DelayEcho final : public Stage {
public:
    // The ring is allocated here, once, cleared.
    DelayEcho();
    // The rate is not used (delays are taken at StageDesignRate); clears the
    // ring and the position, as switching the echo on does.
    void prepare(uint32_t rate) override;
    void reset() override;
    void process(DspBlock block);

    std::atomic<int32_t> EchoDelayMs{0}; // 0..2000, read once per call
    std::atomic<double> EchoDecay{0.0};  // 0..1, read once per call
    // The saturated outputs of the last 88201 frames, fractions kept; written
    // by the window thread only while the stage is not registered.
    std::vector<TStereoValue> DelayEchoRing;
    int32_t DelayEchoPos = 0;
};

// The DSP procedure the engine calls with user = the DelayEcho.
inline constexpr DSPPROC *DelayEchoDSP = &RunStage<DelayEcho>;
