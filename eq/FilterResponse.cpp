/*
 * Evaluates the magnitude response of the combined filter and of the accurate cascade in dB, at
 * one frequency, over a fixed table, or at its highest point. TableOf and PeakOf take any callable
 * from hertz to dB, so both filters are sampled on the same grids. The combined filter is
 * evaluated at StageDesignRate, the cascade at the rate stored in its coefficients.
 */
#include "FilterResponse.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "AccurateDesign.h"
#include "DesignRate.h"

namespace {
constexpr double Pi = 3.14159265358979323846;
constexpr double SampleRate = StageDesignRate;
constexpr double LowestHz = 20.0;
constexpr double HighestHz = 20000.0;

template <class Response>
std::vector<ResponsePoint> TableOf(const Response &db) {
    std::vector<ResponsePoint> table;
    for (double hz : ResponseTableFrequencies())
        table.push_back({hz, db(hz)});
    return table;
}

template <class Response>
ResponsePoint PeakOf(const Response &db) {
    ResponsePoint peak{LowestHz, db(LowestHz)};
    // Starts at 20 Hz and steps 1/192 octave, clamping the last step to 20 kHz: 20 * 2^(k/192)
    // reaches 20000 at k = 1914, so about 1915 points; the strict comparison keeps the lowest
    // frequency among equal peaks.
    for (int k = 1;; ++k) {
        const double hz = std::min(LowestHz * std::exp2(k / 192.0), HighestHz);
        const double value = db(hz);
        if (value > peak.db)
            peak = {hz, value};
        if (hz >= HighestHz)
            return peak;
    }
}
} // namespace

double CombinedResponseDb(const CombinedCoefficients &c, double hz) {
    const double w = 2 * Pi * hz / SampleRate;
    const std::complex<double> z1 = std::polar(1.0, -w); // z^-1
    const std::complex<double> z2 = z1 * z1;             // z^-2
    const std::complex<double> numerator = c.Amplification * (1.0 + c.TwoAlpha - c.TwoAlpha * z2);
    const std::complex<double> denominator = 1.0 - c.Amplification * c.TwoGamma * z1 +
                                             c.Amplification * c.TwoBeta * z2;
    return 20 * std::log10(std::abs(numerator) / std::abs(denominator));
}

std::vector<double> ResponseTableFrequencies() {
    std::vector<double> hz;
    for (int k = 0;; ++k) {
        // 20 * 2^(k/12) stays below 20000 up to k = 119, giving 120 points before 20 kHz is
        // appended.
        const double f = LowestHz * std::exp2(k / 12.0);
        if (f >= HighestHz)
            break;
        hz.push_back(f);
    }
    hz.push_back(HighestHz);
    return hz;
}

std::vector<ResponsePoint> CombinedResponseTable(const CombinedCoefficients &c) {
    return TableOf([&c](double hz) { return CombinedResponseDb(c, hz); });
}

ResponsePoint CombinedResponsePeak(const CombinedCoefficients &c) {
    return PeakOf([&c](double hz) { return CombinedResponseDb(c, hz); });
}

double CascadeResponseDb(const CascadeCoefficients &c, double hz) {
    const double w = 2 * Pi * hz / c.Rate;
    // Sections in cascade multiply, so their dB values add to the output gain's dB.
    double db = 20 * std::log10(std::fabs(c.OutputGain));
    for (const PeakingSection &section : c.Sections)
        db += SectionResponseDb(section, w);
    return db;
}

std::vector<ResponsePoint> CascadeResponseTable(const CascadeCoefficients &c) {
    return TableOf([&c](double hz) { return CascadeResponseDb(c, hz); });
}

ResponsePoint CascadeResponsePeak(const CascadeCoefficients &c) {
    return PeakOf([&c](double hz) { return CascadeResponseDb(c, hz); });
}
