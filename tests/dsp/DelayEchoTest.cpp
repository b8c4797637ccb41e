/*
 * Tests of the delayed-echo stage, each run from a stage set prepared for 44100 Hz. Delays in
 * milliseconds become frame counts truncated toward zero. An impulse then returns as a train of
 * echoes one delay apart, each scaled again by the decay, with the ring keeping fractional values.
 * Delays the slider cannot set are held to the ring, and sums saturate at full scale.
 */
#include <vector>

#include "DspTestSupport.h"

using DelayEchoStage = DspState;

// At 44.1 frames per millisecond: 1 ms gives 44.1, kept as 44. 25 ms gives 1102.5, kept as 1102.
// -7 ms gives -308.7, kept as -308. 48695 ms gives 2147449.5, kept as 2147449. The two 32-bit
// limits come back unchanged.
TEST(MsecsToSamples, TruncatesTowardZero) {
    struct {
        int32_t ms, frames;
    } const rows[] = {{0, 0},       {1, 44},        {7, 308},   {20, 882}, {25, 1102},
                      {34, 1499},   {100, 4410},    {2000, 88200}, {-7, -308},
                      {48695, 2147449}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}};
    for (const auto &row : rows)
        EXPECT_EQ(MsecsToSamples(row.ms), row.frames) << row.ms << " ms";
}

namespace {
// Left values of the frames at multiples of the delay, starting one delay
// after an impulse at frame 0.
std::vector<int> EchoTrain(DelayEcho &stage, int32_t delayMs, int32_t d, double decay,
                           int16_t impulse, int echoes) {
    // The impulse goes into the left value of frame 0 only. The buffer holds d * echoes + 1
    // frames, so the last echo, at frame d * echoes, is inside it.
    stage.EchoDelayMs = delayMs;
    stage.EchoDecay = decay;
    Samples s = Silence(static_cast<size_t>(d) * echoes + 1);
    s[0] = impulse;
    Process(stage, s);
    std::vector<int> train;
    for (size_t f = 1; f < s.size() / 2; ++f) {
        // Only left values at multiples of d are collected; any other non-zero value, in either
        // channel, fails the test.
        if (f % d == 0)
            train.push_back(s[2 * f]);
        else if (s[2 * f] != 0 || s[2 * f + 1] != 0)
            ADD_FAILURE() << "unexpected output at frame " << f;
    }
    return train;
}
} // namespace

// In "ring keeps fractions", 10 * 0.9^5 = 5.9 and 10 * 0.9^6 = 5.3 both give 5. Truncated values
// fed back would give 5.4 and then 4.5, so 5 then 4. The 100 ms row halves 62.5 to 62 and 31.25 to
// 31 the same way.
TEST_F(DelayEchoStage, EchoTrains) {
    struct Row {
        const char *name;
        int32_t ms, distance;
        double decay;
        int16_t impulse;
        std::vector<int> train;
    } const rows[] = {
        {"ring keeps fractions", 20, 882, 0.9, 10,
         {9, 8, 7, 6, 5, 5, 4, 4, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 0, 0}},
        {"100 ms halves", 100, 4410, 0.5, 1000, {500, 250, 125, 62, 31, 15, 7, 3, 1, 0}},
        {"0 ms comes after a full ring", 0, DelayRingSize, 0.5, 1000, {500, 250}},
        {"2000 ms", 2000, 88200, 0.5, 1000, {500, 250}},
        // Delays the slider cannot set are held to the ring instead of reading outside it.
        {"2001 ms acts as 2000", 2001, 88200, 0.5, 1000, {500}},
        {"huge delay acts as 2000", INT32_MAX, 88200, 0.5, 1000, {500}},
        {"negative delay acts as 0", -20, DelayRingSize, 0.5, 1000, {500}},
        {"decay 0 passes through", 100, 4410, 0.0, 1000, {0, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a newly prepared stage, so echoes from earlier rows cannot reach
        // its train.
        delayEcho.prepare(44100);
        EXPECT_EQ(EchoTrain(delayEcho, row.ms, row.distance, row.decay, row.impulse,
                            static_cast<int>(row.train.size())),
                  row.train);
    }
}

// The right channel holds 10000 throughout, and each 882-frame stretch adds one more full copy:
// 10000, 20000, 30000, then 40000, held to 32767. The left channel stays 0.
TEST_F(DelayEchoStage, DecayOneBuildsUpToSaturation) {
    delayEcho.EchoDelayMs = 20; // 882 frames
    delayEcho.EchoDecay = 1.0;
    Samples s(882 * 5 * 2);
    for (size_t f = 0; f < s.size() / 2; ++f)
        s[2 * f + 1] = 10000;
    Process(delayEcho, s);
    const int expected[5] = {10000, 20000, 30000, 32767, 32767};
    for (size_t f = 0; f < s.size() / 2; ++f) {
        ASSERT_EQ(s[2 * f + 1], expected[f / 882]) << "frame " << f;
        ASSERT_EQ(s[2 * f], 0);
    }
}

// At frame 882 the input 32767 plus half of the stored 32767 would be 49150.5. The output
// saturates, and the ring stores that saturated 32767, not the raw sum.
TEST_F(DelayEchoStage, FullScaleSaturates) {
    delayEcho.EchoDelayMs = 20;
    delayEcho.EchoDecay = 0.5;
    Samples s = Silence(883);
    s[0] = 32767;
    s[1] = -32768;
    s[2 * 882] = 32767;
    s[2 * 882 + 1] = -32768;
    Process(delayEcho, s);
    EXPECT_EQ(s[2 * 882], 32767);
    EXPECT_EQ(s[2 * 882 + 1], -32768);
    EXPECT_EQ(delayEcho.DelayEchoRing[882].left, 32767.0);
}
