#include "FilterResponse.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "DesignRate.h"

namespace {
constexpr double Pi = 3.14159265358979323846;
constexpr double SampleRate = StageDesignRate;
constexpr double LowestHz = 20.0;
constexpr double HighestHz = 20000.0;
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
        const double f = LowestHz * std::exp2(k / 12.0);
        if (f >= HighestHz)
            break;
        hz.push_back(f);
    }
    hz.push_back(HighestHz);
    return hz;
}

std::vector<ResponsePoint> CombinedResponseTable(const CombinedCoefficients &c) {
    std::vector<ResponsePoint> table;
    for (double hz : ResponseTableFrequencies())
        table.push_back({hz, CombinedResponseDb(c, hz)});
    return table;
}

ResponsePoint CombinedResponsePeak(const CombinedCoefficients &c) {
    ResponsePoint peak{LowestHz, CombinedResponseDb(c, LowestHz)};
    for (int k = 1;; ++k) {
        const double hz = std::min(LowestHz * std::exp2(k / 192.0), HighestHz);
        const double db = CombinedResponseDb(c, hz);
        if (db > peak.db)
            peak = {hz, db};
        if (hz >= HighestHz)
            return peak;
    }
}
