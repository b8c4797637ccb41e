#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#include "DspTestSupport.h"

using AutoGainStage = DspState;

namespace {
Samples RunValues(AutoGain &stage, Samples values) {
    Process(stage, values);
    return values;
}
// A full period of non-quiet values whose largest magnitude is `peak`.
Samples Period(int16_t peak, size_t length) {
    Samples s(length);
    for (size_t i = 0; i < length; ++i)
        s[i] = static_cast<int16_t>(i % 2 ? -peak : peak / 2);
    return s;
}
} // namespace

// The period is one second of the source at its own rate: both channels of
// rate frames, held to the 32-bit range; an unknown rate (0) gives a period
// that never ends.
TEST_F(AutoGainStage, PrepareTakesOneSecondOfTheSourceAsThePeriod) {
    struct {
        uint32_t rate;
        int32_t period;
    } const rows[] = {{44100, 88200}, {22050, 44100}, {48000, 96000},
                      {1, 2},         {0, 0},         {UINT32_MAX, INT32_MAX}};
    for (const auto &row : rows) {
        autoGain.AutoGainFactor = 3;
        autoGain.AutoGainCount = autoGain.AutoGainPeak = autoGain.AutoGainQuietRun = 5;
        autoGain.prepare(row.rate);
        EXPECT_EQ(autoGain.AutoGainPeriod, row.period) << row.rate;
        EXPECT_EQ(autoGain.AutoGainFactor, 1.0);
        EXPECT_EQ(autoGain.AutoGainCount + autoGain.AutoGainPeak + autoGain.AutoGainQuietRun, 0);
    }
    // reset starts the gain afresh and keeps the period of the last prepare.
    autoGain.prepare(22050);
    autoGain.AutoGainFactor = 3;
    autoGain.AutoGainCount = 5;
    autoGain.reset();
    EXPECT_EQ(autoGain.AutoGainPeriod, 44100);
    EXPECT_EQ(autoGain.AutoGainFactor, 1.0);
    EXPECT_EQ(autoGain.AutoGainCount, 0);
}

TEST_F(AutoGainStage, WorkedExample) {
    EXPECT_EQ(RunValues(autoGain, {19999}), Samples({19999}));
    EXPECT_EQ(autoGain.AutoGainPeak, 19999);
    EXPECT_EQ(RunValues(autoGain, {20000}), Samples({20000}));
    EXPECT_DOUBLE_EQ(autoGain.AutoGainFactor, 0.96);
    EXPECT_EQ(autoGain.AutoGainCount, 0);

    autoGain.prepare(44100);
    EXPECT_EQ(RunValues(autoGain, {-32768}), Samples({-32768}));
    EXPECT_DOUBLE_EQ(autoGain.AutoGainFactor, 0.934464);

    autoGain.prepare(44100);
    const Samples period = Period(800, 88200);
    EXPECT_EQ(RunValues(autoGain, period), period);
    EXPECT_DOUBLE_EQ(autoGain.AutoGainFactor, 1.5);
    EXPECT_EQ(RunValues(autoGain, {3, 5, -3, 30000, 1000}), Samples({4, 8, -4, 32767, 1410}));
    EXPECT_DOUBLE_EQ(autoGain.AutoGainFactor, 1.41);
}

TEST_F(AutoGainStage, LoudValueAsLastOfPeriodStartsANewPeriod) {
    autoGain.prepare(5); // 10 values
    Samples s = Period(800, 10);
    s[9] = 20000;
    RunValues(autoGain, s);
    EXPECT_EQ(autoGain.AutoGainCount, 0);
    EXPECT_DOUBLE_EQ(autoGain.AutoGainFactor, 0.96);
}

// Values below 32 in magnitude are quiet; once more of them have run in a row
// than a period holds, a period's end eases the gain toward 1 instead of
// boosting it. A period of zeros that ends before that leaves the gain alone.
TEST_F(AutoGainStage, QuietRunEasesAndSilenceKeepsTheGain) {
    autoGain.prepare(5);
    RunValues(autoGain, Samples(10, 10)); // run 10, not above the period of 10: boost
    EXPECT_DOUBLE_EQ(autoGain.AutoGainFactor, 1 + 400.0 / 10);
    RunValues(autoGain, Samples(10, 1)); // scaled to 41, run 20: ease
    EXPECT_DOUBLE_EQ(autoGain.AutoGainFactor, 41 + (1.0 - 41) * 0.2);
    RunValues(autoGain, Samples(10, 32)); // 32 is not quiet: boost by 400 / 1056
    EXPECT_DOUBLE_EQ(autoGain.AutoGainFactor, 33 + 400.0 / 1056);
    EXPECT_EQ(autoGain.AutoGainQuietRun, 0);

    autoGain.prepare(5);
    autoGain.AutoGainFactor = 2.0;
    RunValues(autoGain, Samples(10, 0)); // peak 0, run 10: unchanged
    EXPECT_EQ(autoGain.AutoGainFactor, 2.0);
    EXPECT_EQ(autoGain.AutoGainCount, 0);
    RunValues(autoGain, Samples(10, 0)); // run 20: eased
    EXPECT_DOUBLE_EQ(autoGain.AutoGainFactor, 1.8);
    EXPECT_EQ(autoGain.AutoGainQuietRun, 20);
}

TEST_F(AutoGainStage, ExtremeGainsSaturateWithoutOverflow) {
    struct {
        double gain;
        Samples in, out;
    } const rows[] = {{1e300, {1, -1}, {32767, -32768}},
                      {-1e300, {1}, {-32768}},
                      {std::numeric_limits<double>::quiet_NaN(), {1, 0}, {-32768, -32768}},
                      {1e6, {0}, {0}}};
    for (const auto &row : rows) {
        autoGain.prepare(44100);
        autoGain.AutoGainFactor = row.gain;
        EXPECT_EQ(RunValues(autoGain, row.in), row.out) << row.gain;
    }
}

TEST_F(AutoGainStage, UnreachablePeriodNeverOverflowsTheCount) {
    autoGain.prepare(0); // a source whose rate could not be asked
    autoGain.AutoGainCount = INT32_MAX - 2;
    RunValues(autoGain, Samples(10, 100));
    EXPECT_EQ(autoGain.AutoGainCount, INT32_MAX);
    EXPECT_EQ(autoGain.AutoGainFactor, 1.0);
}

namespace {
// The automatic gain as its formula reads, one value at a time.
struct GainByFormula {
    double gain;
    int32_t period, counted, peak, quietRun;

    int16_t Step(int16_t s) {
        quietRun = s > -32 && s < 32 ? (quietRun < INT32_MAX ? quietRun + 1 : quietRun) : 0;
        const double held = std::min(std::max(s * gain, -2147483648.0), 2147483647.0);
        const auto v =
            static_cast<int64_t>(std::nearbyint(std::isnan(s * gain) ? -2147483648.0 : held));
        const int64_t m = std::llabs(v);
        if (m >= 20000) {
            gain = gain - m * 0.04 / 20000;
            peak = 0;
            counted = 0;
            return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
        }
        peak = std::max<int32_t>(peak, static_cast<int32_t>(m));
        counted = counted < INT32_MAX ? counted + 1 : counted;
        if (counted == period) {
            if (quietRun > period)
                gain = gain + (1.0 - gain) * 0.2;
            else if (peak != 0)
                gain = gain + 400.0 / peak;
            peak = 0;
            counted = 0;
        }
        return static_cast<int16_t>(v);
    }
};

// Quiet stretches, quiet ones with a louder value now and then, moderate
// noise and a walk that jumps to full scale, in turn.
Samples MixedValues(size_t frames) {
    Samples s;
    for (uint32_t part = 0; s.size() < 2 * frames; ++part) {
        const Samples p = part % 4 == 0   ? testsupport::WhiteNoise(2500, 2, 31, 5 + part)
                          : part % 4 == 1 ? testsupport::WhiteNoise(2000, 2, 36, 7 + part)
                          : part % 4 == 2 ? testsupport::WhiteNoise(3000, 2, 9000, 9 + part)
                                          : Noise(2000, 13 + part);
        s.insert(s.end(), p.begin(), p.end());
    }
    s.resize(2 * frames);
    return s;
}
} // namespace

// The stage takes runs of values that leave the gain alone several at a
// time: every value, count, peak and gain must still be what the formula
// gives one value at a time, with periods and loud values at any place of
// such a run, in blocks of any length.
TEST_F(AutoGainStage, FollowsItsFormulaValueByValue) {
    struct {
        const char *name;
        int32_t period, counted;
        double gain;
    } const rows[] = {
        {"one second", 88200, 0, 1.0},
        {"odd period", 4001, 0, 1.0},
        {"period of 5", 5, 0, 1.0},
        {"period of 9", 9, 0, 1.0},
        {"period of 12", 12, 0, 1.0},
        {"period of 17", 17, 0, 1.0},
        {"never ends", 0, INT32_MAX - 6, 1.0},
        {"ends at the limit", INT32_MAX, INT32_MAX - 6, 1.0},
        {"at the limit", INT32_MAX, INT32_MAX, 1.0},
        {"count past the period", 100, 5000, 1.0},
        {"negative gain", 4001, 0, -1.5},
        {"huge gain", 4001, 0, 1e300},
        {"NaN gain", 4001, 0, std::numeric_limits<double>::quiet_NaN()},
    };
    const Samples input = MixedValues(60000);
    const size_t blockFrames[] = {333, 1, 3, 2048, 2, 5, 1024, 7777};
    for (bool twoAtOnce : TwoFramesChoices())
        for (const auto &row : rows) {
            SCOPED_TRACE(twoAtOnce ? "with AVX" : "pairs");
            autoGain.SetTwoFramesAtOnce(twoAtOnce);
            SCOPED_TRACE(row.name);
            autoGain.prepare(44100);
            autoGain.AutoGainPeriod = row.period;
            autoGain.AutoGainCount = row.counted;
            autoGain.AutoGainFactor = row.gain;
            GainByFormula formula{row.gain, row.period, row.counted, 0, 0};
            Samples out = input;
            // Block by block, the stage's state beside the formula's after each.
            for (size_t frame = 0, k = 0; frame < out.size() / 2; ++k) {
                const size_t n =
                    std::min(blockFrames[k % std::size(blockFrames)], out.size() / 2 - frame);
                Process(autoGain, out, 2 * frame, 2 * n);
                for (size_t i = 2 * frame; i < 2 * (frame + n); ++i)
                    ASSERT_EQ(out[i], formula.Step(input[i])) << "value " << i;
                ASSERT_EQ(std::memcmp(&autoGain.AutoGainFactor, &formula.gain, sizeof formula.gain),
                          0)
                    << "after frame " << frame;
                ASSERT_EQ(autoGain.AutoGainCount, formula.counted) << "after frame " << frame;
                ASSERT_EQ(autoGain.AutoGainPeak, formula.peak) << "after frame " << frame;
                ASSERT_EQ(autoGain.AutoGainQuietRun, formula.quietRun) << "after frame " << frame;
                frame += n;
            }
        }
}
