#include <limits>

#include "DspTestSupport.h"

using EqualizerStage = DspState;

TEST_F(EqualizerStage, CentredSlidersScaleAndTruncate) {
    CentreAllSliders(eq);
    struct {
        int16_t in, out;
    } const rows[] = {{1000, 999}, {-1000, -999}, {1, 0}, {-1, 0}, {32767, 32763},
                      {-32768, -32764}, {0, 0}};
    Samples s;
    for (const auto &row : rows) {
        s.push_back(row.in);
        s.push_back(row.in);
    }
    Process(eq, s);
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].in);
        EXPECT_EQ(s[2 * i], rows[i].out);
        EXPECT_EQ(s[2 * i + 1], rows[i].out);
    }
}

// A combined filter whose feedback is unstable would run to the saturation
// limit and stay there, silent input included. It is never put in force: the
// last stable filter stays, and the next stable setting takes over at once.
TEST_F(EqualizerStage, UnstableSettingKeepsTheLastStableFilter) {
    const int32_t only1000[10] = {0, 0, 0, 0, 0, -14, 0, 0, 0, 0};
    const int32_t allUp[10] = {-14, -14, -14, -14, -14, -14, -14, -14, -14, -14};
    struct {
        const char *name;
        const int32_t *positions;
        int32_t lastStableShown, firstUnstableShown; // the amplification as its slider shows it
    } const edges[] = {{"1000 Hz +14", only1000, 26, 27}, {"All Up", allUp, 9, 10}};
    const auto same = [](const CombinedCoefficients &a, const CombinedCoefficients &b) {
        return a.TwoAlpha == b.TwoAlpha && a.TwoBeta == b.TwoBeta && a.TwoGamma == b.TwoGamma &&
               a.Amplification == b.Amplification;
    };
    for (const auto &edge : edges) {
        SCOPED_TRACE(edge.name);
        CentreAllSliders(eq);
        ASSERT_FALSE(eq.CombinedFilterHeld());

        ApplyEqualizerPositions(eq, edge.positions, -edge.lastStableShown, 100);
        EXPECT_FALSE(eq.CombinedFilterHeld());
        const CombinedCoefficients stable = eq.PublishedCombined();
        EXPECT_TRUE(same(stable, {eq.Combined.TwoAlpha, eq.Combined.TwoBeta, eq.Combined.TwoGamma,
                                  eq.Combined.Amplification}))
            << "a stable setting is in force at once";

        for (int32_t shown : {edge.firstUnstableShown, 60, 100}) {
            SCOPED_TRACE(shown);
            ApplyEqualizerPositions(eq, edge.positions, -shown, 100);
            EXPECT_TRUE(eq.CombinedFilterHeld());
            EXPECT_FALSE(IsStableCombined({eq.Combined.TwoAlpha, eq.Combined.TwoBeta,
                                           eq.Combined.TwoGamma, eq.Combined.Amplification}));
            EXPECT_TRUE(same(eq.PublishedCombined(), stable));
        }

        // Back below the edge after an unstable request: in force at once.
        ApplyEqualizerPositions(eq, edge.positions, -(edge.lastStableShown - 1), 100);
        EXPECT_FALSE(eq.CombinedFilterHeld());
        EXPECT_EQ(eq.PublishedCombined().Amplification, eq.Combined.Amplification);
        EXPECT_LT(eq.PublishedCombined().Amplification, stable.Amplification);
    }
}

// The example that used to lock the output at full scale: only 1000 Hz at +14
// with the amplification at its top, one sample of 1000 on the left and
// silence. From the centred sliders the flat filter stays, so the impulse
// comes out as 0.9999 x 1000 and silence stays silence.
TEST_F(EqualizerStage, FullAmplificationOnABoostedBandStaysAtTheFlatFilter) {
    CentreAllSliders(eq);
    const int32_t only1000[10] = {0, 0, 0, 0, 0, -14, 0, 0, 0, 0};
    ApplyEqualizerPositions(eq, only1000, -100, 100);
    EXPECT_TRUE(eq.CombinedFilterHeld());
    Samples s = Silence(400);
    s[0] = 1000;
    Process(eq, s);
    EXPECT_EQ(s[0], 999);
    for (size_t i = 1; i < s.size(); ++i)
        ASSERT_EQ(s[i], 0) << "value " << i;

    // The stable setting just below the edge rings and dies away on the same input.
    eq.reset();
    ApplyEqualizerPositions(eq, only1000, -26, 100);
    Samples t = Silence(20000);
    t[0] = 1000;
    Process(eq, t);
    EXPECT_GT(t[2], 999) << "the boosted band rings";
    for (size_t i = t.size() - 200; i < t.size(); ++i)
        ASSERT_EQ(t[i], 0) << "value " << i;
}

TEST(EqualizerStability, TriangleOfTheSecondOrderRecursion) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct {
        CombinedCoefficients c;
        bool stable;
    } const rows[] = {
        {{0, 0, 0, 0}, true},           // before the first combination
        {{0, 0, 0, 0.9999}, true},      // flat
        {{0, 0.5, 1.4, 1}, true},       // |q| < 1 + p
        {{0, 0.5, 1.5, 1}, false},      // q on the edge
        {{0, 0.5, -1.5, 1}, false},     // -q on the edge
        {{0, 0.5, -1.49, 1}, true},     // negative q inside
        {{0, 1, 0, 1}, false},          // p on the edge
        {{0, -1, 0, 1}, false},         // -p on the edge
        {{0, -0.5, 0.4, 1}, true},      // negative p narrows q
        {{0, -0.5, 0.5, 1}, false},
        {{0, 0.5, 1.4, -1}, false},     // A negative: p = -0.5, q = -1.4
        {{0, nan, 0, 1}, false},
        {{0, 0, nan, 1}, false},
        {{0, 0, 0, nan}, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.c.TwoBeta << " " << row.c.TwoGamma << " "
                                        << row.c.Amplification);
        EXPECT_EQ(IsStableCombined(row.c), row.stable);
    }
}

TEST_F(EqualizerStage, EmptyBufferTouchesNothing) {
    eq.InHistory[3] = {7, 8};
    eq.OutHistory[3] = {9, 10};
    EqualizerDSP(0, 0, nullptr, 0, &eq);
    EXPECT_EQ(eq.InHistory[3].left, 7);
    EXPECT_EQ(eq.OutHistory[3].right, 10);
}

// The stage keeps its history in registers while the depth is 4; it must give
// the same bits as the frame-by-frame procedure on the history arrays, and a
// different depth must switch it to that procedure.
TEST_F(EqualizerStage, MatchesFrameByFrameProcedureAtEveryDepth) {
    const int32_t mixed[10] = {-14, -7, 3, 0, 14, -2, 9, -11, 5, -14};
    for (int32_t depth : {4, 3, 7, 64}) {
        SCOPED_TRACE(depth);
        eq.reset();
        ApplyEqualizerPositions(eq, mixed, -30, 100);
        eq.DesignBand(eq.Bands[0], depth, eq.BandFreqs[0], 1.4, 14); // only sets the depth here
        Samples input = Noise(3000, 77);
        Samples staged = input;
        Process(eq, staged);

        TStereoValue in[HistorySize] = {}, out[HistorySize] = {};
        const int32_t d = depth;
        for (size_t f = 0; f < input.size() / 2; ++f) {
            for (int32_t k = 1; k < d; ++k)
                in[k - 1] = in[k];
            in[d - 1] = {static_cast<double>(input[2 * f]), static_cast<double>(input[2 * f + 1])};
            const TStereoValue r =
                eq.FilterFrame(in[d - 1], in[d - 2], in[d - 3], out[d - 1], out[d - 2]);
            for (int32_t k = 1; k < d; ++k)
                out[k - 1] = out[k];
            out[d - 1] = r;
            ASSERT_EQ(staged[2 * f], static_cast<int16_t>(r.left)) << "frame " << f;
            ASSERT_EQ(staged[2 * f + 1], static_cast<int16_t>(r.right)) << "frame " << f;
        }
        for (int32_t k = 0; k < d; ++k) {
            EXPECT_EQ(eq.InHistory[k].left, in[k].left);
            EXPECT_EQ(eq.OutHistory[k].right, out[k].right);
        }
    }
}

// Switching the equalizer on again (prepare) continues from the history of
// the last frames it filtered, whatever the rate of the new source: the bands
// stay designed for the design rate. Only reset clears the history.
TEST_F(EqualizerStage, PrepareKeepsHistoryAndDesignWhateverTheRate) {
    const int32_t mixed[10] = {-14, -7, 3, 0, 14, -2, 9, -11, 5, -14};
    ApplyEqualizerPositions(eq, mixed, -30, 100);
    Samples s = Noise(500, 5);
    Process(eq, s);
    const TStereoValue in3 = eq.InHistory[3], out2 = eq.OutHistory[2];
    const CombinedCoefficients before = eq.PublishedCombined();
    const TEqBand band9 = eq.Bands[9];
    for (uint32_t rate : {48000u, 22050u, 0u}) {
        SCOPED_TRACE(rate);
        eq.prepare(rate);
        EXPECT_EQ(eq.InHistory[3].left, in3.left);
        EXPECT_EQ(eq.OutHistory[2].right, out2.right);
        EXPECT_EQ(eq.PublishedCombined().TwoGamma, before.TwoGamma);
        EXPECT_EQ(eq.Bands[9].TwoGamma, band9.TwoGamma);
    }
    ASSERT_NE(in3.left, 0.0);
    eq.reset();
    for (int i = 0; i < HistorySize; ++i) {
        EXPECT_EQ(eq.InHistory[i].left, 0.0);
        EXPECT_EQ(eq.OutHistory[i].right, 0.0);
    }
}
