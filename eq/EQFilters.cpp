// The filter bank's band design, combination and frame filter.
#include "EQFilters.h"

#include <cmath>

#include "DesignRate.h"
#include "FilterStep.h"

namespace {
// Stored as HistoryDepth by every band design; the stage takes its register-held loop only at this
// depth.
constexpr double Pi = 3.14159265358979323846;
constexpr double SampleRate = StageDesignRate;
constexpr double StandardBandwidth = 1.4;
constexpr double StartGain = 14.0;
constexpr int32_t StandardDepth = 4;
} // namespace

double ClampSample(double x) { return ClampSampleInline(x); }

bool IsStableCombined(const CombinedCoefficients &c) {
    // The poles of y[n] = A*(... + TwoGamma*y[n-1] - TwoBeta*y[n-2]) are the roots
    // of z^2 - q*z + p; both lie inside the unit circle exactly when this holds.
    // A NaN anywhere makes it false.
    const double p = c.Amplification * c.TwoBeta;
    // Example: A = 1, TwoBeta = 0.5, TwoGamma = 1.2 gives p = 0.5 and q = 1.2 < 1.5, stable;
    // TwoGamma = 1.6 fails.
    const double q = c.Amplification * c.TwoGamma;
    return std::fabs(p) < 1 && std::fabs(q) < 1 + p;
}

// Amplification is 0 in the all-zero set the hand-over starts with, so FilterSample multiplies
// every frame to 0 until the first CombineBands publishes.
EQFilters::EQFilters() {
    ClearHistory();
    InitBands(DefaultBandFreqs);
}

void EQFilters::DesignBand(TEqBand &band, int32_t depth, double freq, double bandwidth,
                           double gain) {
    HistoryDepth.store(depth, std::memory_order_relaxed);
    band.Freq = freq;
    band.Bandwidth = bandwidth;
    // Boosts and cuts are weighted unequally: gain 14 gives GainFactor 0.999, gain -14 gives -0.2,
    // and gain 0 gives exactly 0, which CombineBands does not count as an active band.
    if (gain > 0)
        band.GainFactor = gain * 0.999 / 14;
    else
        band.GainFactor = gain * 0.2 / 14;
    const double w0 = 2 * Pi * freq / SampleRate;
    // Bandwidth 1.4 gives q = (sqrt(8.84) + 1) / 2.8, about 1.42; theta = w0 / q feeds t, from
    // which beta, gamma and alpha follow in that order.
    const double q = (std::sqrt(4 * bandwidth * bandwidth + 1) + 1) / (2 * bandwidth);
    const double theta = w0 / q;
    const double cosW0 = std::cos(w0);
    const double t = std::sin(theta) / (std::cos(theta) - cosW0);
    const double beta = (t - 1) / (2 * (t + 1));
    const double gamma = (0.5 + beta) * cosW0;
    const double alpha = (0.5 - beta) / 2;
    band.TwoAlpha = 2 * alpha;
    band.TwoBeta = 2 * beta;
    band.TwoGamma = 2 * gamma;
}

void EQFilters::InitBands(const double freqs[BandCount]) {
    for (int i = 0; i < BandCount; ++i)
        BandFreqs[i] = freqs[i];
    for (int i = 0; i < BandCount; ++i)
        DesignBand(Bands[i], StandardDepth, BandFreqs[i], StandardBandwidth, StartGain);
}

// An index outside 0..9 is ignored without a report, and the band keeps its centre frequency; only
// width and gain change.
void EQFilters::SetBand(int32_t index, double bandwidth, double gain) {
    if (index < 0 || index >= BandCount)
        return;
    DesignBand(Bands[index], StandardDepth, BandFreqs[index], bandwidth, gain);
}

void EQFilters::CombineBands(double amplification) {
    Combined.TwoAlpha = 0;
    Combined.TwoBeta = 0;
    Combined.TwoGamma = 0;
    // k is one more than the number of bands with a non-zero GainFactor: three active bands divide
    // the weighted sums by 4, and no active band divides by 1 and leaves all three values 0.
    int32_t k = 1;
    for (int i = 0; i < BandCount; ++i) {
        const TEqBand &band = Bands[i];
        Combined.TwoAlpha = Combined.TwoAlpha + band.TwoAlpha * band.GainFactor;
        Combined.TwoBeta = Combined.TwoBeta + band.TwoBeta * band.GainFactor;
        Combined.TwoGamma = Combined.TwoGamma + band.TwoGamma * band.GainFactor;
        if (band.GainFactor != 0)
            ++k;
    }
    Combined.TwoAlpha = Combined.TwoAlpha / k;
    Combined.TwoBeta = Combined.TwoBeta / k;
    Combined.TwoGamma = Combined.TwoGamma / k;
    Combined.Amplification = amplification * 0.9999;
    const CombinedCoefficients set{Combined.TwoAlpha, Combined.TwoBeta, Combined.TwoGamma,
                                   Combined.Amplification};
    // An unstable recursion would run to the saturation limit and stay there,
    // silent input included: the filter in force is kept instead.
    if (!IsStableCombined(set)) {
        FilterHeld.store(true, std::memory_order_relaxed);
        return;
    }
    FilterHeld.store(false, std::memory_order_relaxed);
    HandOver.Publish(set);
}

// Unlike CombineBands, this touches neither Combined nor the held flag, so CombinedFilterHeld
// still reports the last CombineBands call.
bool EQFilters::PublishCombined(const CombinedCoefficients &set) {
    if (!IsStableCombined(set))
        return false;
    HandOver.Publish(set);
    return true;
}

// x1 goes unused because the recursion needs only x[n] and x[n-2]; reading the hand-over never
// waits, so a design in progress cannot stall the audio thread.
TStereoValue EQFilters::FilterFrame(TStereoValue x0, TStereoValue /*x1*/, TStereoValue x2,
                                    TStereoValue y1, TStereoValue y2) const {
    const CombinedCoefficients c = HandOver.Read();
    return {FilterSample(c, x0.left, x2.left, y1.left, y2.left),
            FilterSample(c, x0.right, x2.right, y1.right, y2.right)};
}

void EQFilters::ClearHistory() {
    for (int i = 0; i < HistorySize; ++i) {
        InHistory[i] = {0.0, 0.0};
        OutHistory[i] = {0.0, 0.0};
    }
}
