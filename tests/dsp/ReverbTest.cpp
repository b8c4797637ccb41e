#include <map>

#include "DspTestSupport.h"

using ReverbStage = DspState;

TEST_F(ReverbStage, OneFrameFromSixTapsOf1000) {
    // Position 0, base delay 4410: d = 83791, taps at d + 882, 1323, 1499, 1102.
    for (int32_t j : {84673, 85114, 85290, 84893})
        reverb.ReverbRing[j] = {1000.0, 0.0};
    Samples s = {100, 0};
    Process(reverb, s);
    EXPECT_EQ(s[0], 1955);
    EXPECT_DOUBLE_EQ(reverb.ReverbRing[0].left, 1955.0);
    EXPECT_EQ(reverb.ReverbPos, 1);
}

namespace {
// The non-zero left outputs (position -> value) after one left impulse of
// 10000 at `at`, up to frame `frames`; the right channel must stay silent.
std::map<int32_t, int> Echoes(Reverb &stage, int32_t at, int32_t frames) {
    Samples s = Silence(frames);
    s[2 * at] = 10000;
    Process(stage, s);
    std::map<int32_t, int> echoes;
    for (int32_t f = 0; f < frames; ++f) {
        if (f != at && s[2 * f] != 0)
            echoes[f] = s[2 * f];
        if (s[2 * f + 1] != 0)
            ADD_FAILURE() << "right output at " << f;
    }
    return echoes;
}
} // namespace

TEST_F(ReverbStage, ImpulseComesBackAtEachTapDelay) {
    const std::map<int32_t, int> expected = {{4911, 3050}, {5087, 6200}, {5308, 3100}, {5528, 6200}};
    EXPECT_EQ(Echoes(reverb, 2000, 5529), expected);
}

// With a base delay of 0 each tap reads ahead of the position: the output of
// 88201 - t frames earlier. Near the end of the ring the tap index passes the
// last entry and continues at its start, keeping that delay.
TEST_F(ReverbStage, TapIndicesPastTheRingContinueAtItsStart) {
    reverb.ReverbDelayMs = 0;
    const std::map<int32_t, int> expected = {
        {100 + DelayRingSize - 1499, 3050}, {100 + DelayRingSize - 1323, 6200},
        {100 + DelayRingSize - 1102, 3100}, {100 + DelayRingSize - 882, 6200}};
    EXPECT_EQ(Echoes(reverb, 100, 100 + DelayRingSize - 882 + 1), expected);
}

TEST_F(ReverbStage, DecayZeroPassesInputAndStoresIt) {
    reverb.ReverbDecay = 0.0;
    Samples s = Noise(10000);
    for (int32_t j = 0; j < DelayRingSize; j += 7)
        reverb.ReverbRing[j] = {5000.0, -5000.0};
    const Samples input = s;
    Process(reverb, s);
    EXPECT_EQ(s, input);
    EXPECT_EQ(reverb.ReverbRing[9999].left, input[2 * 9999]);
}

TEST_F(ReverbStage, SaturatesAndTruncates) {
    struct {
        double tapValue;
        int16_t in, out;
        double stored;
    } const rows[] = {{0, -32768, -32768, -32768.0},
                      {20000, 0, 32767, 32767.0},
                      {100.0 / 3.71 * 2, -100, 0, 0.0}};
    for (const auto &row : rows) {
        reverb.prepare(44100);
        for (int32_t j : {84673, 85114, 85290, 84893})
            reverb.ReverbRing[j] = {row.tapValue, 0.0};
        Samples s = {row.in, 0};
        Process(reverb, s);
        EXPECT_EQ(s[0], row.out);
        EXPECT_NEAR(reverb.ReverbRing[0].left, row.stored, 1e-9);
    }
}
