#include "DspTestSupport.h"

#include <iterator>

#include "EffectStages.h"

namespace {
struct StageCase {
    StageId stage;
    void (*prepare)();
};

void PrepareEqualizer() {
    const int32_t mixed[10] = {-14, -7, 3, 0, 14, -2, 9, -11, 5, -14};
    ApplyEqualizerPositions(mixed, -30, 100);
}
void PrepareShortDelays() {
    EchoDelayMs = 20;
    ReverbDelayMs = 40;
}
void PrepareShortPeriod() {
    AutoGainSwitchOn(2 * 4001); // periods end inside the blocks
}

const StageCase Stages[] = {
    {StageEqualizer, PrepareEqualizer},
    {StageEcho, [] {}},
    {StageDelayEcho, PrepareShortDelays},
    {StageReverb, PrepareShortDelays},
    {StageAutoGain, PrepareShortPeriod},
};
static_assert(std::size(Stages) == StageCount, "every stage of the table is split");
} // namespace

using BlockSplit = DspState;

// All of a stage's memory is in its process-wide state: one call over a
// buffer and two calls split at any frame boundary give the same output.
TEST_F(BlockSplit, OneCallEqualsTwoCalls) {
    const size_t frames = 30000;
    const Samples input = Noise(frames, 4242);
    for (const StageCase &stage : Stages) {
        SCOPED_TRACE(EffectStages[stage.stage].name);
        SetUp();
        stage.prepare();
        Samples whole = input;
        RunStage(EffectStages[stage.stage].procedure, whole);
        for (size_t split : {size_t{0}, size_t{1}, size_t{11199}, size_t{11200}, size_t{17777},
                             frames}) {
            SCOPED_TRACE(split);
            SetUp();
            stage.prepare();
            Samples parts = input;
            RunStage(EffectStages[stage.stage].procedure, parts, 0, 2 * split);
            RunStage(EffectStages[stage.stage].procedure, parts, 2 * split);
            ASSERT_EQ(parts, whole);
        }
    }
}
