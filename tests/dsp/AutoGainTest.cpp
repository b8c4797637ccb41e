#include <cmath>
#include <limits>

#include "DspTestSupport.h"

using AutoGain = DspState;

namespace {
Samples RunValues(Samples values) {
    RunStage(AutoGainDSP, values);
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

TEST_F(AutoGain, SwitchOnHalvesTheByteRateIntoThePeriod) {
    struct {
        int64_t bytes;
        int32_t period;
    } const rows[] = {{176400, 88200}, {3, 1}, {-1, 0}, {-3, -1}, {int64_t{1} << 40, INT32_MAX},
                      {-(int64_t{1} << 40), INT32_MIN}};
    for (const auto &row : rows) {
        AutoGainFactor = 3;
        AutoGainCount = AutoGainPeak = AutoGainQuietRun = 5;
        AutoGainSwitchOn(row.bytes);
        EXPECT_EQ(AutoGainPeriod, row.period) << row.bytes;
        EXPECT_EQ(AutoGainFactor, 1.0);
        EXPECT_EQ(AutoGainCount + AutoGainPeak + AutoGainQuietRun, 0);
    }
}

TEST_F(AutoGain, WorkedExample) {
    EXPECT_EQ(RunValues({19999}), Samples({19999}));
    EXPECT_EQ(AutoGainPeak, 19999);
    EXPECT_EQ(RunValues({20000}), Samples({20000}));
    EXPECT_DOUBLE_EQ(AutoGainFactor, 0.96);
    EXPECT_EQ(AutoGainCount, 0);

    AutoGainSwitchOn(176400);
    EXPECT_EQ(RunValues({-32768}), Samples({-32768}));
    EXPECT_DOUBLE_EQ(AutoGainFactor, 0.934464);

    AutoGainSwitchOn(176400);
    const Samples period = Period(800, 88200);
    EXPECT_EQ(RunValues(period), period);
    EXPECT_DOUBLE_EQ(AutoGainFactor, 1.5);
    EXPECT_EQ(RunValues({3, 5, -3, 30000, 1000}), Samples({4, 8, -4, 32767, 1410}));
    EXPECT_DOUBLE_EQ(AutoGainFactor, 1.41);
}

TEST_F(AutoGain, LoudValueAsLastOfPeriodStartsANewPeriod) {
    AutoGainSwitchOn(20); // 10 values
    Samples s = Period(800, 10);
    s[9] = 20000;
    RunValues(s);
    EXPECT_EQ(AutoGainCount, 0);
    EXPECT_DOUBLE_EQ(AutoGainFactor, 0.96);
}

// Values below 32 in magnitude are quiet; once more of them have run in a row
// than a period holds, a period's end eases the gain toward 1 instead of
// boosting it. A period of zeros that ends before that leaves the gain alone.
TEST_F(AutoGain, QuietRunEasesAndSilenceKeepsTheGain) {
    AutoGainSwitchOn(20);
    RunValues(Samples(10, 10)); // run 10, not above the period of 10: boost
    EXPECT_DOUBLE_EQ(AutoGainFactor, 1 + 400.0 / 10);
    RunValues(Samples(10, 1)); // scaled to 41, run 20: ease
    EXPECT_DOUBLE_EQ(AutoGainFactor, 41 + (1.0 - 41) * 0.2);
    RunValues(Samples(10, 32)); // 32 is not quiet: boost by 400 / 1056
    EXPECT_DOUBLE_EQ(AutoGainFactor, 33 + 400.0 / 1056);
    EXPECT_EQ(AutoGainQuietRun, 0);

    AutoGainSwitchOn(20);
    AutoGainFactor = 2.0;
    RunValues(Samples(10, 0)); // peak 0, run 10: unchanged
    EXPECT_EQ(AutoGainFactor, 2.0);
    EXPECT_EQ(AutoGainCount, 0);
    RunValues(Samples(10, 0)); // run 20: eased
    EXPECT_DOUBLE_EQ(AutoGainFactor, 1.8);
    EXPECT_EQ(AutoGainQuietRun, 20);
}

TEST_F(AutoGain, ExtremeGainsSaturateWithoutOverflow) {
    struct {
        double gain;
        Samples in, out;
    } const rows[] = {{1e300, {1, -1}, {32767, -32768}},
                      {-1e300, {1}, {-32768}},
                      {std::numeric_limits<double>::quiet_NaN(), {1, 0}, {-32768, -32768}},
                      {1e6, {0}, {0}}};
    for (const auto &row : rows) {
        AutoGainSwitchOn(176400);
        AutoGainFactor = row.gain;
        EXPECT_EQ(RunValues(row.in), row.out) << row.gain;
    }
}

TEST_F(AutoGain, UnreachablePeriodNeverOverflowsTheCount) {
    AutoGainSwitchOn(-1); // a failed byte-rate query
    AutoGainCount = INT32_MAX - 2;
    RunValues(Samples(10, 100));
    EXPECT_EQ(AutoGainCount, INT32_MAX);
    EXPECT_EQ(AutoGainFactor, 1.0);
}
