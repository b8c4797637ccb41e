/*
 * Tests of the ten-band equalizer bank. A new bank has cleared history and bands designed from the
 * default frequencies, with coefficients checked to seven places. Slider positions are combined
 * into one published filter. The amplification slider scales it, samples are clamped with
 * fractions kept, and centred sliders reduce the filter to plain scaling.
 */
#include <cmath>
#include <limits>

#include "DspTestSupport.h"
#include "FilterStep.h"

namespace {

// Half a unit in the seventh decimal place, matching the precision of the table.
constexpr double Places7 = 5e-8;

struct BandRow {
    double freq, twoAlpha, twoBeta, twoGamma;
};
// Expected coefficients of each default band at bandwidth 1.4. Only the 16000 Hz band has a
// negative TwoGamma.
const BandRow BandTable[BandCount] = {
    {31, 0.0015749, 0.9968501, 1.9968307},    {62, 0.0031449, 0.9937102, 1.9936324},
    {125, 0.0063202, 0.9873595, 1.9870443},   {250, 0.0125606, 0.9748788, 1.9736261},
    {500, 0.0248057, 0.9503885, 1.9454417},   {1000, 0.0483812, 0.9032377, 1.8839531},
    {2000, 0.0920823, 0.8158355, 1.7426123},  {4000, 0.1671864, 0.6656271, 1.4023799},
    {8000, 0.2776561, 0.4446878, 0.6035472},  {16000, 0.3810521, 0.2378958, -0.8057915},
};

// Every band must have its table frequency, bandwidth 1.4, the table coefficients and an
// amplification of 0.
void ExpectBandTable(const EQFilters &bank) {
    const TEqBand *Bands = bank.Bands;
    for (int i = 0; i < BandCount; ++i) {
        SCOPED_TRACE(BandTable[i].freq);
        EXPECT_EQ(Bands[i].Freq, BandTable[i].freq);
        EXPECT_EQ(Bands[i].Bandwidth, 1.4);
        EXPECT_NEAR(Bands[i].TwoAlpha, BandTable[i].twoAlpha, Places7);
        EXPECT_NEAR(Bands[i].TwoBeta, BandTable[i].twoBeta, Places7);
        EXPECT_NEAR(Bands[i].TwoGamma, BandTable[i].twoGamma, Places7);
        EXPECT_EQ(Bands[i].Amplification, 0.0);
    }
}

} // namespace

// A new bank holds the program-start state: history cleared, the ten bands
// designed from the default frequencies at gain 14, nothing combined yet, so
// that the frame filter gives 0 for every input.
TEST(FilterBankStartUp, NewBankIsDesignedAndFiltersToZeroUntilCombined) {
    // Designing at gain 14 gives a factor of 0.999, written as 14 * 0.999 / 14.
    const EQFilters bank;
    EXPECT_EQ(bank.HistoryDepth.load(), 4);
    for (int i = 0; i < BandCount; ++i) {
        EXPECT_EQ(bank.BandFreqs[i], EQFilters::DefaultBandFreqs[i]);
        EXPECT_EQ(bank.Bands[i].GainFactor, 14 * 0.999 / 14);
    }
    ExpectBandTable(bank);
    for (int i = 0; i < HistorySize; ++i) {
        EXPECT_EQ(bank.InHistory[i].left, 0.0);
        EXPECT_EQ(bank.OutHistory[i].right, 0.0);
    }
    // Nothing has been published, so the combined coefficients, including the amplification, are
    // all zero. FilterFrame therefore returns 0 whatever its five stereo inputs are.
    EXPECT_EQ(bank.Publications(), 0u);
    const CombinedCoefficients c = bank.PublishedCombined();
    EXPECT_EQ(c.TwoAlpha, 0.0);
    EXPECT_EQ(c.TwoBeta, 0.0);
    EXPECT_EQ(c.TwoGamma, 0.0);
    EXPECT_EQ(c.Amplification, 0.0);
    const TStereoValue x{1000, -1000};
    const TStereoValue y = bank.FilterFrame(x, x, x, x, x);
    EXPECT_EQ(y.left, 0.0);
    EXPECT_EQ(y.right, 0.0);
}

// Two banks share nothing: designing, combining and clearing one leaves the
// other as it was.
TEST(FilterBankStartUp, BanksAreIndependent) {
    // Moving sliders, writing history and redesigning a band of one bank must leave the second
    // bank's publications, history depth and band table as they were.
    EQFilters moved, untouched;
    const int32_t down[10] = {14, 14, 14, 14, 14, 14, 14, 14, 14, 14};
    ApplyEqualizerPositions(moved, down, 50, 100);
    moved.InHistory[2] = {5, 6};
    moved.DesignBand(moved.Bands[1], 9, 777, 2.0, -3);
    EXPECT_EQ(untouched.Publications(), 0u);
    EXPECT_EQ(untouched.PublishedCombined().Amplification, 0.0);
    EXPECT_EQ(untouched.HistoryDepth.load(), 4);
    EXPECT_EQ(untouched.InHistory[2].left, 0.0);
    ExpectBandTable(untouched);
    EXPECT_NE(moved.PublishedCombined().Amplification, 0.0);
}

using FilterBank = DspState;

// ClearHistory followed by InitBands with the default frequencies must undo both the slider moves
// and the hand-designed band.
TEST_F(FilterBank, ExplicitReinitialisationRestoresTheStartState) {
    const int32_t down[10] = {14, 14, 14, 14, 14, 14, 14, 14, 14, 14};
    ApplyEqualizerPositions(eq, down, 0, 100);
    eq.DesignBand(eq.Bands[3], 9, 777, 2.0, -3);
    eq.InHistory[5] = {1, 2};
    eq.ClearHistory();
    eq.InitBands(EQFilters::DefaultBandFreqs);
    EXPECT_EQ(eq.HistoryDepth.load(), 4);
    EXPECT_EQ(eq.InHistory[5].left, 0.0);
    for (int i = 0; i < BandCount; ++i)
        EXPECT_DOUBLE_EQ(eq.Bands[i].GainFactor, 0.999);
    ExpectBandTable(eq);
}

TEST_F(FilterBank, WorkedBandDesignAt1000Hz) {
    TEqBand band{};
    eq.DesignBand(band, 4, 1000, 1.4, 14);
    EXPECT_DOUBLE_EQ(band.GainFactor, 0.999);
    EXPECT_NEAR(band.TwoAlpha, 0.0483812, Places7);
    EXPECT_NEAR(band.TwoBeta, 0.9032377, Places7);
    EXPECT_NEAR(band.TwoGamma, 1.8839531, Places7);
}

// Positive gains scale by 0.999 / 14 per unit, so 1 gives 0.0713571. Negative gains scale by 0.2 /
// 14, so -1 gives -0.0142857. The gain never changes TwoAlpha.
TEST_F(FilterBank, GainFactorDependsOnSignAndCoefficientsDoNot) {
    struct {
        double gain, factor;
    } const rows[] = {{14, 0.999}, {1, 0.0713571}, {0, 0}, {-1, -0.0142857}, {-14, -0.2}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.gain);
        eq.SetBand(5, 1.4, row.gain);
        EXPECT_NEAR(eq.Bands[5].GainFactor, row.factor, Places7);
        EXPECT_NEAR(eq.Bands[5].TwoAlpha, 0.0483812, Places7);
    }
    eq.SetBand(5, 1.4, 0);
    EXPECT_EQ(eq.Bands[5].GainFactor, 0.0); // exactly
    // Redesigning a band with the same settings must give bit-identical coefficients each time.
    const TEqBand first = eq.Bands[7];
    eq.SetBand(7, 1.4, 5);
    eq.SetBand(7, 1.4, 5);
    const TEqBand second = eq.Bands[7];
    eq.SetBand(7, 1.4, 5);
    EXPECT_EQ(eq.Bands[7].TwoGamma, second.TwoGamma);
    EXPECT_EQ(first.TwoGamma, second.TwoGamma);
}

// A slider position of -14 is a +14 boost. With the amplification slider at 0 the combined
// amplification is 0.9999, and the published set must match Combined exactly.
TEST_F(FilterBank, WorkedCombinations) {
    struct Row {
        const char *name;
        int32_t positions[10];
        double twoAlpha, twoBeta, twoGamma;
    } const rows[] = {
        {"all +14", {-14, -14, -14, -14, -14, -14, -14, -14, -14, -14}, 0.0921591, 0.7238637,
         1.3371412},
        {"all 0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0},
        {"all -14", {14, 14, 14, 14, 14, 14, 14, 14, 14, 14}, -0.0184503, -0.1449177,
         -0.2676959},
        {"1000 Hz +14", {0, 0, 0, 0, 0, -14, 0, 0, 0, 0}, 0.0241664, 0.4511672, 0.9410346},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ApplyEqualizerPositions(eq, row.positions, 0, 100);
        EXPECT_NEAR(eq.Combined.TwoAlpha, row.twoAlpha, Places7);
        EXPECT_NEAR(eq.Combined.TwoBeta, row.twoBeta, Places7);
        EXPECT_NEAR(eq.Combined.TwoGamma, row.twoGamma, Places7);
        EXPECT_DOUBLE_EQ(eq.Combined.Amplification, 0.9999);
        const CombinedCoefficients c = eq.PublishedCombined();
        EXPECT_EQ(c.TwoAlpha, eq.Combined.TwoAlpha);
        EXPECT_EQ(c.TwoBeta, eq.Combined.TwoBeta);
        EXPECT_EQ(c.TwoGamma, eq.Combined.TwoGamma);
        EXPECT_EQ(c.Amplification, eq.Combined.Amplification);
    }
}

// Below the centre, amplification rises linearly to 5 at -100 (-50 gives 3). Above the centre it
// falls linearly to 0.2 at +100 (50 gives 0.6). The stored value is a * 0.9999.
TEST_F(FilterBank, AmplificationSlider) {
    struct {
        int32_t position;
        double a, stored;
    } const rows[] = {{-100, 5, 4.9995}, {-50, 3, 2.9997}, {0, 1, 0.9999}, {50, 0.6, 0.59994},
                      {100, 0.2, 0.19998}};
    const int32_t centred[10] = {};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.position);
        EXPECT_DOUBLE_EQ(AmplificationFromSlider(row.position, 100), row.a);
        ApplyEqualizerPositions(eq, centred, row.position, 100);
        EXPECT_DOUBLE_EQ(eq.Combined.Amplification, row.stored);
    }
}

// Values inside the range keep their fractions. NaN goes to -32768 and infinities to the nearer
// limit. The stages' inline copy must agree on every row.
TEST(ClampSample, SaturatesKeepingFractions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        double in, out;
    } const rows[] = {{-32768, -32768},  {32767, 32767},     {-32767.5, -32767.5},
                      {32767.0001, 32767}, {32766.9, 32766.9}, {40000, 32767},
                      {-1e9, -32768},    {nan, -32768},      {inf, 32767},
                      {-inf, -32768},    {-32768.0001, -32768}, {0.25, 0.25}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(ClampSample(row.in), row.out);
        EXPECT_EQ(ClampSampleInline(row.in), row.out); // the stages' copy
    }
}

// Centred sliders give zero combined coefficients, as in the "all 0" row, so the history inputs
// drop out. Only 0.9999 * x remains: 1000 gives 999.9.
TEST_F(FilterBank, FlatFilterScalesBy09999) {
    CentreAllSliders(eq);
    const TStereoValue zero{0, 0};
    const TStereoValue y = eq.FilterFrame({1000, -1000}, zero, {5, 7}, {100, 200}, {300, 400});
    EXPECT_DOUBLE_EQ(y.left, 999.9);
    EXPECT_DOUBLE_EQ(y.right, -999.9);
}
