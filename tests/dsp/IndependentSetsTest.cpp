// Two stage sets in one process share nothing: with all five stages on and
// different settings, each gives exactly what it gives when it runs alone,
// whether the two run block by block in turn on one thread or at the same
// time on two.
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "DspTestSupport.h"

namespace {

struct Settings {
    int32_t bandPositions[10];
    int32_t amplificationPosition;
    int32_t echoMs;
    double echoDecay;
    int32_t reverbMs;
    double reverbDecay;
    uint32_t rate;
};

const Settings First = {{-6, 4, -3, 0, 2, -5, 6, -2, -4, 3}, -20, 60, 0.4, 140, 0.25, 44100};
const Settings Second = {{3, 3, 0, 0, 0, 0, 0, 0, -3, -3}, 30, 300, 0.7, 40, 0.5, 22050};

void Configure(StageSet &set, const Settings &s) {
    PrepareAll(set, s.rate);
    ApplyEqualizerPositions(set.equalizer, s.bandPositions, s.amplificationPosition, 100);
    set.delayEcho.EchoDelayMs = s.echoMs;
    set.delayEcho.EchoDecay = s.echoDecay;
    set.reverb.ReverbDelayMs = s.reverbMs;
    set.reverb.ReverbDecay = s.reverbDecay;
}

constexpr size_t Frames = 3 * 44100;
constexpr size_t BlockFrames = 1024;

// All five stages, in the set's order, over one block of frames starting at `frame`.
void RunBlock(StageSet &set, Samples &samples, size_t frame) {
    const size_t frames = std::min(BlockFrames, samples.size() / 2 - frame);
    for (int stage = 0; stage < StageCount; ++stage)
        ProcessSlot(set.Slot(static_cast<StageId>(stage)), samples, 2 * frame, 2 * frames);
}

Samples Alone(const Settings &settings, Samples samples) {
    StageSet set;
    Configure(set, settings);
    for (size_t f = 0; f < Frames; f += BlockFrames)
        RunBlock(set, samples, f);
    return samples;
}

} // namespace

TEST(IndependentSets, EachSetGivesWhatItGivesAlone) {
    const Samples inputFirst = Noise(Frames, 11), inputSecond = Noise(Frames, 22);
    const Samples expectedFirst = Alone(First, inputFirst);
    const Samples expectedSecond = Alone(Second, inputSecond);
    ASSERT_NE(expectedFirst, inputFirst);
    ASSERT_NE(expectedSecond, Alone(First, inputSecond)) << "the settings must differ audibly";

    {
        SCOPED_TRACE("in turn on one thread");
        StageSet first, second;
        Configure(first, First);
        Configure(second, Second);
        Samples a = inputFirst, b = inputSecond;
        for (size_t f = 0; f < Frames; f += BlockFrames) {
            RunBlock(first, a, f);
            RunBlock(second, b, f);
        }
        EXPECT_EQ(a, expectedFirst);
        EXPECT_EQ(b, expectedSecond);
    }
    {
        SCOPED_TRACE("at the same time on two threads");
        StageSet first, second;
        Configure(first, First);
        Configure(second, Second);
        Samples a = inputFirst, b = inputSecond;
        std::atomic<int> started{0};
        auto render = [&started](StageSet &set, Samples &samples) {
            // Both begin together, so that their blocks overlap in time.
            started.fetch_add(1);
            while (started.load() < 2) {
            }
            for (size_t f = 0; f < Frames; f += BlockFrames)
                RunBlock(set, samples, f);
        };
        std::thread one(render, std::ref(first), std::ref(a));
        std::thread two(render, std::ref(second), std::ref(b));
        one.join();
        two.join();
        EXPECT_EQ(a, expectedFirst);
        EXPECT_EQ(b, expectedSecond);
    }
}
