#include "DspTestSupport.h"

using EqualizerStage = DspState;

TEST_F(EqualizerStage, CentredSlidersScaleAndTruncate) {
    CentreAllSliders();
    struct {
        int16_t in, out;
    } const rows[] = {{1000, 999}, {-1000, -999}, {1, 0}, {-1, 0}, {32767, 32763},
                      {-32768, -32764}, {0, 0}};
    Samples s;
    for (const auto &row : rows) {
        s.push_back(row.in);
        s.push_back(row.in);
    }
    RunStage(EqualizerDSP, s);
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].in);
        EXPECT_EQ(s[2 * i], rows[i].out);
        EXPECT_EQ(s[2 * i + 1], rows[i].out);
    }
}

TEST_F(EqualizerStage, BoostedBandAtFullAmplificationRunsIntoSaturation) {
    const int32_t only1000[10] = {0, 0, 0, 0, 0, -14, 0, 0, 0, 0};
    ApplyEqualizerPositions(only1000, -100, 100);
    Samples s = Silence(8);
    s[0] = 1000;
    RunStage(EqualizerDSP, s);
    const int16_t expectedLeft[8] = {5120, 24089, 32767, 32767, 32767, 32767, 32767, 32767};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(s[2 * i], expectedLeft[i]) << "frame " << i;
        EXPECT_EQ(s[2 * i + 1], 0) << "frame " << i;
    }
}

TEST_F(EqualizerStage, EmptyBufferTouchesNothing) {
    InHistory[3] = {7, 8};
    OutHistory[3] = {9, 10};
    EqualizerDSP(0, 0, nullptr, 0, nullptr);
    EXPECT_EQ(InHistory[3].left, 7);
    EXPECT_EQ(OutHistory[3].right, 10);
}

// The stage keeps its history in registers while the depth is 4; it must give
// the same bits as the frame-by-frame procedure on the history arrays, and a
// different depth must switch it to that procedure.
TEST_F(EqualizerStage, MatchesFrameByFrameProcedureAtEveryDepth) {
    const int32_t mixed[10] = {-14, -7, 3, 0, 14, -2, 9, -11, 5, -14};
    for (int32_t depth : {4, 3, 7, 64}) {
        SCOPED_TRACE(depth);
        ClearHistory();
        ApplyEqualizerPositions(mixed, -30, 100);
        DesignBand(Bands[0], depth, BandFreqs[0], 1.4, 14); // only sets the depth here
        Samples input = Noise(3000, 77);
        Samples staged = input;
        RunStage(EqualizerDSP, staged);

        TStereoValue in[HistorySize] = {}, out[HistorySize] = {};
        const int32_t d = depth;
        for (size_t f = 0; f < input.size() / 2; ++f) {
            for (int32_t k = 1; k < d; ++k)
                in[k - 1] = in[k];
            in[d - 1] = {static_cast<double>(input[2 * f]), static_cast<double>(input[2 * f + 1])};
            const TStereoValue r = FilterFrame(in[d - 1], in[d - 2], in[d - 3], out[d - 1], out[d - 2]);
            for (int32_t k = 1; k < d; ++k)
                out[k - 1] = out[k];
            out[d - 1] = r;
            ASSERT_EQ(staged[2 * f], static_cast<int16_t>(r.left)) << "frame " << f;
            ASSERT_EQ(staged[2 * f + 1], static_cast<int16_t>(r.right)) << "frame " << f;
        }
        for (int32_t k = 0; k < d; ++k) {
            EXPECT_EQ(InHistory[k].left, in[k].left);
            EXPECT_EQ(OutHistory[k].right, out[k].right);
        }
    }
}
