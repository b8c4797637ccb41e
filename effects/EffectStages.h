// The five stages in one table: what the window, the offline renderer, the
// tests and the benchmarks need to know of each. Adding a stage is one entry
// here plus its own file (and its switch in the window and its option in
// eqrender). The table only names things; StageSwitch.h registers them.
#pragma once

#include <cstdint>

#include "audio_engine.h"

enum StageId { StageEqualizer, StageEcho, StageDelayEcho, StageReverb, StageAutoGain, StageCount };

struct EffectStage {
    const char *name;   // as messages name it: "adjustable echo"
    DSPPROC *procedure; // the DSP procedure
    HDSP *handle;       // where the handle of its last registration is kept
    // Whether switchOn needs the byte length of one second of the channel
    // (the automatic gain measures its period in the channel's own terms).
    bool needsChannelSecond;
    // Prepares the stage's state before it is registered (the equalizer keeps
    // its history). bytesPerSecond: see needsChannelSecond; 0 otherwise.
    void (*switchOn)(int64_t bytesPerSecond);
};

// In the order eqrender registers them, which is the order they run.
extern const EffectStage EffectStages[StageCount];
