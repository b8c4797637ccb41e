// What a DSP stage is, and how the engine reaches one.
//
// A stage is an object whose memory (history, ring, gain, counters) and
// parameters are its own members; two objects of one stage class never share
// anything. The engine calls it through RunStage<S>, registered with
// user = the stage, on the engine's thread; everything else runs on the
// window thread:
//   prepare(rate)  before each registration, never while registered: the
//                  rate of the frames it will be given (the source's own, 0
//                  when unknown), and whatever a fresh start of the stage
//                  resets (all but the equalizer start again from silence;
//                  the equalizer's combined filter keeps its history, its
//                  accurate mode starts from silence).
//   reset()        clears the stage's memory (history, ring and position,
//                  gain and counters) to what it holds before its first
//                  block; never while registered.
//   process(block) rewrites one block of frames in place: nothing allocated,
//                  no lock, no waiting. Parameters the window moves while
//                  the stage runs are atomic members.
// A stage class derives from Stage and has a non-virtual
// `void process(DspBlock block)`, which RunStage<S> calls directly.
#pragma once

#include <cstdint>

#include "ParameterWatch.h"
#include "audio_engine.h"

// One block as the engine passes it: interleaved signed 16-bit little-endian
// stereo frames, rewritten in place; length in bytes (a whole number of
// frames).
struct DspBlock {
    unsigned char *bytes;
    uint32_t length;
};

class Stage {
public:
    virtual void prepare(uint32_t rate) = 0;
    virtual void reset() = 0;

    // Who hears of the parameters each block runs with (nullptr: nobody);
    // window thread, while the stage is not registered. The next block is
    // told in any case.
    void SetWatch(ParameterWatch *watch) {
        Watch = watch;
        Told = false;
    }
    // Whether a stage with a loop for two frames at once may run it where
    // the processor can (it may unless told otherwise: a test tries the
    // other loop too); window thread, while the stage is not registered.
    void SetTwoFramesAtOnce(bool allowed) { TwoFramesAllowed = allowed; }

protected:
    Stage() = default;
    ~Stage() = default;

    // Rendering thread, before a block runs with parameters: tells the watch
    // when they differ from those told last, or after TellAgain.
    void TellParameters(const StageParameters &parameters) {
        if (Watch && (!Told || !(parameters == LastTold))) {
            Watch->ParametersInForce(this, parameters);
            LastTold = parameters;
            Told = true;
        }
    }
    bool Watched() const { return Watch != nullptr; }
    bool TwoFramesAtOnceAllowed() const { return TwoFramesAllowed; }
    // From prepare: the first block after it tells its parameters again.
    void TellAgain() { Told = false; }
    // A registered stage is found by its address: it is never copied or moved.
    Stage(const Stage &) = delete;
    Stage &operator=(const Stage &) = delete;

private:
    ParameterWatch *Watch = nullptr;
    bool Told = false;
    StageParameters LastTold;
    bool TwoFramesAllowed = true;
};

// The one DSP procedure of every stage class: user is the stage.
template <class S>
void RunStage(HDSP, HCHANNEL, void *buffer, uint32_t length, void *user) {
    static_cast<S *>(user)->process(DspBlock{static_cast<unsigned char *>(buffer), length});
}

// A stage as a switch sees it: what to prepare, what to register with which
// user value, and the handle of its last registration.
struct StageSlot {
    const char *name; // as messages name it: "adjustable echo"
    Stage *stage;
    DSPPROC *procedure; // RunStage<S> of the stage's own class
    void *user;         // the stage, as procedure expects it
    HDSP handle;        // of the last registration, 0 when refused (window thread only)
};

template <class S>
StageSlot SlotFor(const char *name, S &stage) {
    return StageSlot{name, &stage, &RunStage<S>, &stage, 0};
}
