#include "DspTestSupport.h"

#include <iterator>
#include <memory>

namespace {
struct StageCase {
    StageId stage;
    void (*prepare)(StageSet &);
};

void PrepareEqualizer(StageSet &set) {
    const int32_t mixed[10] = {-14, -7, 3, 0, 14, -2, 9, -11, 5, -14};
    ApplyEqualizerPositions(set.equalizer, mixed, -30, 100);
}
void PrepareShortDelays(StageSet &set) {
    set.delayEcho.EchoDelayMs = 20;
    set.reverb.ReverbDelayMs = 40;
}
void PrepareShortPeriod(StageSet &set) {
    set.autoGain.AutoGainPeriod = 4001; // periods end inside the blocks, and inside a frame
}

const StageCase Stages[] = {
    {StageEqualizer, PrepareEqualizer},   {StageEcho, [](StageSet &) {}},
    {StageDelayEcho, PrepareShortDelays}, {StageReverb, PrepareShortDelays},
    {StageAutoGain, PrepareShortPeriod},
};
static_assert(std::size(Stages) == StageCount, "every stage of the set is split");

// A set of its own, every stage prepared for 44100 Hz, then the case's settings.
std::unique_ptr<StageSet> Prepared(const StageCase &stage) {
    auto set = std::make_unique<StageSet>();
    PrepareAll(*set);
    stage.prepare(*set);
    return set;
}
} // namespace

// All of a stage's memory is in its own members: one call over a buffer and
// two calls split at any frame boundary give the same output.
TEST(BlockSplit, OneCallEqualsTwoCalls) {
    const size_t frames = 30000;
    const Samples input = Noise(frames, 4242);
    for (const StageCase &stage : Stages) {
        const std::unique_ptr<StageSet> once = Prepared(stage);
        SCOPED_TRACE(once->Slot(stage.stage).name);
        Samples whole = input;
        ProcessSlot(once->Slot(stage.stage), whole);
        for (size_t split : {size_t{0}, size_t{1}, size_t{11199}, size_t{11200}, size_t{17777},
                             frames}) {
            SCOPED_TRACE(split);
            const std::unique_ptr<StageSet> twice = Prepared(stage);
            Samples parts = input;
            ProcessSlot(twice->Slot(stage.stage), parts, 0, 2 * split);
            ProcessSlot(twice->Slot(stage.stage), parts, 2 * split);
            ASSERT_EQ(parts, whole);
        }
    }
}
