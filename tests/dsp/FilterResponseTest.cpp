// The response formula against the recursion the stage really runs: the
// spectrum of the impulse response that FilterSample produces.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "EQFilters.h"
#include "EqualizerSettings.h"
#include "FilterResponse.h"
#include "DesignRate.h"
#include "FilterStep.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// y[n] for an impulse of height 1000 (far from the saturation), long enough
// for any stable setting below to have died away.
std::vector<double> ImpulseResponse(const CombinedCoefficients &c) {
    std::vector<double> y(1 << 15);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t n = 0; n < y.size(); ++n) {
        const double x0 = n == 0 ? 1000.0 : 0.0;
        y[n] = FilterSample(c, x0, x2, y1, y2);
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y[n];
    }
    return y;
}

double SpectrumDb(const std::vector<double> &y, double hz) {
    std::complex<double> sum = 0;
    for (size_t n = 0; n < y.size(); ++n)
        sum += y[n] * std::polar(1.0, -2 * Pi * hz * static_cast<double>(n) / StageDesignRate);
    return 20 * std::log10(std::abs(sum) / 1000.0);
}

TEST(FilterResponse, IsTheSpectrumOfTheStagesImpulseResponse) {
    const std::array<std::array<int32_t, 10>, 5> gains = {{
        {14, 14, 14, 14, 14, 14, 14, 14, 14, 14},
        {-14, -14, -14, -14, -14, -14, -14, -14, -14, -14},
        {0, 0, 0, 0, 0, 12, 0, 0, 0, 0},
        {6, -4, 3, 0, -2, 5, -6, 2, 4, -3},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 14},
    }};
    const int32_t amplifications[] = {0, 5, -60};
    for (const auto &g : gains) {
        for (int32_t amp : amplifications) {
            int32_t positions[10];
            for (int i = 0; i < 10; ++i)
                positions[i] = -g[i];
            EQFilters bank;
            ApplyEqualizerPositions(bank, positions, -amp, 100);
            if (bank.CombinedFilterHeld())
                continue; // unstable: no response to compare
            const CombinedCoefficients c = bank.PublishedCombined();
            const std::vector<double> y = ImpulseResponse(c);
            SCOPED_TRACE("first gain " + std::to_string(g[0]) + ", amplification " + std::to_string(amp));
            for (double hz : {20.0, 31.0, 440.0, 1000.0, 4600.0, 5400.0, 12000.0, 20000.0, 22050.0})
                EXPECT_NEAR(CombinedResponseDb(c, hz), SpectrumDb(y, hz), 1e-6) << hz << " Hz";
        }
    }
}

TEST(FilterResponse, PeakIsTheHighestPointOfTheTable) {
    int32_t positions[10] = {};
    positions[2] = -12; // 125 Hz at +12
    EQFilters bank;
    ApplyEqualizerPositions(bank, positions, 0, 100);
    const CombinedCoefficients c = bank.PublishedCombined();
    const ResponsePoint peak = CombinedResponsePeak(c);
    for (const ResponsePoint &p : CombinedResponseTable(c))
        EXPECT_LE(p.db, peak.db + 1e-12);
    EXPECT_NEAR(peak.db, 7.22, 0.01);
    EXPECT_NEAR(peak.hz, 5444, 20);
    // The all-zero filter before any combination has no response at all.
    EXPECT_EQ(CombinedResponseDb(CombinedCoefficients{}, 1000), -HUGE_VAL);
}

} // namespace
