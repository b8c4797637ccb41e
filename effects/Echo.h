// The fixed echo: every frame gets half of the dry input 11200 frames earlier.
#pragma once

#include <cstdint>
#include <vector>

#include "DspBasics.h"
#include "Stage.h"

class Echo final : public Stage {
public:
    static constexpr int32_t EchoRingSize = 11200;

    // The ring is allocated here, once, cleared.
    Echo();
    // The rate is not used (the distance is 11200 frames at any rate); clears
    // the ring and the position, as switching the echo on does.
    void prepare(uint32_t rate) override;
    void reset() override;
    void process(DspBlock block);

    // The dry input of the last 11200 frames; written by the window thread
    // only while the stage is not registered.
    std::vector<TStereoValue> EchoRing;
    int32_t EchoPos = 0;
};

// The DSP procedure the engine calls with user = the Echo.
inline constexpr DSPPROC *EchoDSP = &RunStage<Echo>;
