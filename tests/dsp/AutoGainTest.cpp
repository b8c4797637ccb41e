#include <cmath>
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
