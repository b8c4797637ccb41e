// The three stages with a delay ring against their formulas worked frame by
// frame, one entry at a time, over more than two turns of the ring in blocks
// of uneven lengths: the stages walk their rings in stretches between the
// ring's ends, and every stretch must give the bits the formula gives.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "DelayRing.h"
#include "DspTestSupport.h"

namespace {

int Saturated16(double x) { return static_cast<int>(std::min(std::max(x, -32768.0), 32767.0)); }

// Full-scale noise, loud enough that sums and feedback saturate.
Samples LoudNoise(size_t frames) { return testsupport::WhiteNoise(frames, 2, 32767, 777); }

// Runs the stage over the samples in blocks of the given lengths, in turn.
template <class S>
void ProcessInBlocks(S &stage, Samples &samples) {
    const size_t lengths[] = {1, 333, 2048, 7, 40000, 1024, 88201, 2, 4410};
    size_t frame = 0;
    for (size_t k = 0; frame < samples.size() / 2; ++k) {
        const size_t n = std::min(lengths[k % std::size(lengths)], samples.size() / 2 - frame);
        Process(stage, samples, 2 * frame, 2 * n);
        frame += n;
    }
}

// An old ring with fractions and values the input never has.
void FillRing(std::vector<TStereoValue> &ring) {
    for (size_t j = 0; j < ring.size(); ++j)
        ring[j] = {static_cast<double>(j % 977) * 31.25 - 15000.0,
                   20000.5 - static_cast<double>(j % 131)};
}

// A feedback stage's frame f by its formula: out = in + sum * decay,
// saturated; the ring keeps out with its fraction, the block its 16 bits.
void FeedbackFrame(std::vector<TStereoValue> &ring, int32_t pos, const double sum[2], double decay,
                   const Samples &input, Samples &expected, size_t f) {
    const double left = std::min(std::max(sum[0] * decay + input[2 * f], -32768.0), 32767.0);
    const double right = std::min(std::max(sum[1] * decay + input[2 * f + 1], -32768.0), 32767.0);
    ring[pos] = {left, right};
    expected[2 * f] = static_cast<int16_t>(Saturated16(left));
    expected[2 * f + 1] = static_cast<int16_t>(Saturated16(right));
}

// The stage's ring holds the same bits as the formula's.
void ExpectSameRing(const std::vector<TStereoValue> &stage,
                    const std::vector<TStereoValue> &formula) {
    ASSERT_EQ(stage.size(), formula.size());
    for (size_t j = 0; j < formula.size(); ++j)
        ASSERT_EQ(std::memcmp(&stage[j], &formula[j], sizeof formula[j]), 0) << "entry " << j;
}

// Runs the stage over input in blocks: its output, position and ring must be
// the formula's.
template <class S>
void ExpectFormula(S &stage, Samples input, const Samples &expected, const int32_t &stagePos,
                   int32_t formulaPos, const std::vector<TStereoValue> &stageRing,
                   const std::vector<TStereoValue> &formulaRing) {
    ProcessInBlocks(stage, input);
    ASSERT_EQ(input, expected);
    EXPECT_EQ(stagePos, formulaPos);
    ExpectSameRing(stageRing, formulaRing);
}

} // namespace

using RingStages = DspState;

TEST_F(RingStages, EchoFollowsItsFormula) {
    using Ring = DelayRing<Echo::EchoRingSize>;
    for (bool twoAtOnce : TwoFramesChoices()) {
        SCOPED_TRACE(twoAtOnce ? "two frames at once" : "pairs");
        echo.SetTwoFramesAtOnce(twoAtOnce);
        for (size_t j = 0; j < echo.EchoRing.size(); ++j) // whole numbers, odd ones included
            echo.EchoRing[j] = {static_cast<double>(static_cast<int>(j % 65536) - 32768),
                                static_cast<double>(32767 - static_cast<int>(j % 513))};
        echo.EchoPos = 5000;
        std::vector<TStereoValue> ring = echo.EchoRing;
        Samples input = LoudNoise(3 * Echo::EchoRingSize + 123);
        Samples expected = input;
        int32_t pos = echo.EchoPos;
        for (size_t f = 0; f < input.size() / 2; ++f) {
            const double stored[2] = {ring[pos].left, ring[pos].right};
            for (int c = 0; c < 2; ++c) {
                const double half =
                    std::min(std::max(std::nearbyint(stored[c] / 2), -32768.0), 32767.0);
                expected[2 * f + c] = static_cast<int16_t>(
                    std::clamp(input[2 * f + c] + static_cast<int>(half), -32768, 32767));
            }
            ring[pos] = {static_cast<double>(input[2 * f]), static_cast<double>(input[2 * f + 1])};
            pos = Ring::Next(pos);
        }
        ExpectFormula(echo, input, expected, echo.EchoPos, pos, echo.EchoRing, ring);
    }
}

TEST_F(RingStages, AdjustableEchoFollowsItsFormula) {
    using Ring = DelayRing<DelayRingSize>;
    // 1 ms: the entry read was written earlier in the same stretch; 0 ms: the
    // entry about to be written, a whole ring back.
    for (bool twoAtOnce : TwoFramesChoices())
        for (int32_t ms : {0, 1, 100, 2000}) {
            SCOPED_TRACE(twoAtOnce ? "two frames at once" : "pairs");
            delayEcho.SetTwoFramesAtOnce(twoAtOnce);
            SCOPED_TRACE(ms);
            delayEcho.prepare(44100);
            delayEcho.EchoDelayMs = ms;
            delayEcho.EchoDecay = 0.93;
            FillRing(delayEcho.DelayEchoRing);
            delayEcho.DelayEchoPos = 70000;
            std::vector<TStereoValue> ring = delayEcho.DelayEchoRing;
            Samples input = LoudNoise(2 * DelayRingSize + 5000);
            Samples expected = input;
            const int32_t d = RingDelayFrames(ms);
            int32_t pos = delayEcho.DelayEchoPos;
            for (size_t f = 0; f < input.size() / 2; ++f) {
                const TStereoValue back = ring[Ring::Behind(pos, d)];
                const double sum[2] = {back.left, back.right};
                FeedbackFrame(ring, pos, sum, 0.93, input, expected, f);
                pos = Ring::Next(pos);
            }
            ExpectFormula(delayEcho, input, expected, delayEcho.DelayEchoPos, pos,
                          delayEcho.DelayEchoRing, ring);
        }
}

TEST_F(RingStages, ReverbFollowsItsFormula) {
    using Ring = DelayRing<DelayRingSize>;
    // 0 ms: every tap reads ahead of the position; 20 ms: the shortest taps
    // read the entry about to be written; 21 ms: one written 44 frames
    // before. A tap of 2000 ms with no delay reads the entry written one
    // frame before.
    const struct {
        int32_t ms, thirdTapMs;
    } rows[] = {{0, 34}, {20, 34}, {21, 34}, {100, 34}, {2000, 34}, {0, 2000}, {7, 2000}};
    for (bool twoAtOnce : TwoFramesChoices())
        for (const auto &row : rows) {
            SCOPED_TRACE(twoAtOnce ? "two frames at once" : "pairs");
            reverb.SetTwoFramesAtOnce(twoAtOnce);
            const int32_t ms = row.ms;
            SCOPED_TRACE(ms);
            SCOPED_TRACE(row.thirdTapMs);
            reverb.prepare(44100);
            reverb.ReverbDelayMs = ms;
            reverb.ReverbDecay = 0.7;
            reverb.ReverbTapMs[2] = row.thirdTapMs;
            FillRing(reverb.ReverbRing);
            reverb.ReverbPos = 88000;
            std::vector<TStereoValue> ring = reverb.ReverbRing;
            Samples input = LoudNoise(2 * DelayRingSize + 5000);
            Samples expected = input;
            const int32_t a = RingDelayFrames(ms);
            int32_t pos = reverb.ReverbPos;
            for (size_t f = 0; f < input.size() / 2; ++f) {
                const int32_t d = Ring::Behind(pos, a);
                double sum[2] = {};
                for (int k = 0; k < ReverbTapCount; ++k) {
                    const TStereoValue &t =
                        ring[Ring::Ahead(d, RingDelayFrames(reverb.ReverbTapMs[k]))];
                    const double g = reverb.ReverbTapGain[k];
                    sum[0] = k == 0 ? t.left * g : t.left * g + sum[0];
                    sum[1] = k == 0 ? t.right * g : t.right * g + sum[1];
                }
                FeedbackFrame(ring, pos, sum, 0.7, input, expected, f);
                pos = Ring::Next(pos);
            }
            ExpectFormula(reverb, input, expected, reverb.ReverbPos, pos, reverb.ReverbRing, ring);
        }
}
