// The accurate cascade's design: interaction matrix, least squares, sections.
#include "AccurateDesign.h"

#include <Eigen/Dense>

#include <cmath>
#include <complex>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Ln10 = 2.30258509299404568402;
// The gain at the band edges, as a share of the centre's gain in dB.
constexpr double EdgeShare = 0.3;
// The gain at which the first interaction matrix is taken.
constexpr double PrototypeDb = 17.0;
// A band this close to the Nyquist frequency is left flat.
constexpr double HighestCentre = 0.9 * Pi;
// The weight of a point between two centres in the least-squares fit (1 at
// the centres): the centres, where the sliders sit, are met more closely,
// the points between them a little less (as in the same authors' later
// octave designs; the 2017 letter weighs all points alike).
constexpr double BetweenWeight = 0.5;
// Below this, a section's leak is taken at this gain (the leak's shape hardly
// changes with the gain there, and 0 dB has none).
constexpr double SmallestLeakDb = 1e-3;

// The rate the bandwidth table below was drawn up at.
constexpr double BandwidthTableRate = 44100.0;
// Bandwidth over centre frequency, from the design for 44.1 kHz: 1.5 (an
// octave to either side) up to the 2 kHz band, then narrower at the bands
// whose upper edge the Nyquist frequency cramps (4, 8 and 16 kHz there).
// Between these centres the share is interpolated linearly, so that at any
// rate a band close to the Nyquist frequency is shaped as the one at 44.1 kHz
// is.
struct BandwidthPoint {
    double w0;
    double share;
};
constexpr double W44(double hz) { return 2 * Pi * hz / BandwidthTableRate; }
const BandwidthPoint BandwidthShares[] = {
    {W44(2000), 1.5}, {W44(4000), 1.5 * 0.93}, {W44(8000), 1.5 * 0.78}, {W44(16000), 0.76}};

// sqrt((gB^2 - 1) / (G^2 - gB^2)) for G = 10^(g/20), gB = G^EdgeShare,
// written with expm1 so that it stays exact as g goes to 0, where it tends
// to sqrt(EdgeShare / (1 - EdgeShare)).
double EdgeFactor(double gainDb) {
    if (gainDb == 0)
        return std::sqrt(EdgeShare / (1 - EdgeShare));
    const double k = gainDb * Ln10 / 10; // ln G^2
    const double edge = std::expm1(EdgeShare * k);
    const double rest = std::exp(EdgeShare * k) * std::expm1((1 - EdgeShare) * k);
    return std::sqrt(edge / rest);
}

// Leak of one section, designed at gainDb, to the design frequency w: its
// response there in dB per dB of its own gain.
double Leak(double w0, double bandwidth, double gainDb, double w) {
    const double g = std::fabs(gainDb) < SmallestLeakDb ? SmallestLeakDb : gainDb;
    return SectionResponseDb(DesignPeakingSection(w0, bandwidth, g), w) / g;
}

} // namespace

double AccurateBandwidth(double w0) {
    constexpr int last = sizeof BandwidthShares / sizeof BandwidthShares[0] - 1;
    double share = BandwidthShares[last].share;
    if (w0 <= BandwidthShares[0].w0) {
        share = BandwidthShares[0].share;
    } else {
        for (int i = 0; i < last; ++i) {
            const BandwidthPoint &a = BandwidthShares[i];
            const BandwidthPoint &b = BandwidthShares[i + 1];
            if (w0 <= b.w0) {
                share = a.share + (b.share - a.share) * (w0 - a.w0) / (b.w0 - a.w0);
                break;
            }
        }
    }
    return share * w0;
}

PeakingSection DesignPeakingSection(double w0, double bandwidth, double gainDb) {
    const double gain = std::pow(10.0, gainDb / 20);
    const double beta = EdgeFactor(gainDb) * std::tan(bandwidth / 2);
    const double cosW0 = std::cos(w0);
    PeakingSection s;
    s.b0 = (1 + gain * beta) / (1 + beta);
    s.b1 = -2 * cosW0 / (1 + beta);
    s.b2 = (1 - gain * beta) / (1 + beta);
    s.a1 = s.b1;
    s.a2 = (1 - beta) / (1 + beta);
    return s;
}

double SectionResponseDb(const PeakingSection &s, double w) {
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> numerator = s.b0 + s.b1 * z1 + s.b2 * z2;
    const std::complex<double> denominator = 1.0 + s.a1 * z1 + s.a2 * z2;
    return 20 * std::log10(std::abs(numerator) / std::abs(denominator));
}

CascadeCoefficients DesignAccurateCascade(const double centresHz[CascadeSectionCount],
                                          const double gainsDb[CascadeSectionCount],
                                          double outputGain, double rate) {
    double w0[CascadeSectionCount];
    double bandwidth[CascadeSectionCount];
    int bands = 0; // the bands that can be shaped: the lowest ones
    for (int m = 0; m < CascadeSectionCount; ++m) {
        w0[m] = 2 * Pi * centresHz[m] / rate;
        bandwidth[m] = AccurateBandwidth(w0[m]);
        if (w0[m] < HighestCentre && bands == m)
            ++bands;
    }

    CascadeCoefficients set{};
    set.OutputGain = outputGain;
    set.Rate = rate;
    for (PeakingSection &s : set.Sections)
        s = PeakingSection{1, 0, 0, 0, 0};
    if (bands == 0)
        return set;

    // The design frequencies: each centre, and the geometric middle between
    // neighbouring centres, where the wanted curve is the mean of the two.
    const int points = 2 * bands - 1;
    // Each row of the fit is scaled by the square root of its weight.
    Eigen::VectorXd w(points), target(points), rowScale(points);
    for (int m = 0; m < bands; ++m) {
        w(2 * m) = w0[m];
        target(2 * m) = gainsDb[m];
        rowScale(2 * m) = 1;
        if (m + 1 < bands) {
            w(2 * m + 1) = std::sqrt(w0[m] * w0[m + 1]);
            target(2 * m + 1) = (gainsDb[m] + gainsDb[m + 1]) / 2;
            rowScale(2 * m + 1) = std::sqrt(BetweenWeight);
        }
    }
    const Eigen::VectorXd scaledTarget = rowScale.cwiseProduct(target);

    // First at the prototype gain for every band, then once more at the gains
    // that the first solve gave.
    Eigen::VectorXd own = Eigen::VectorXd::Constant(bands, PrototypeDb);
    for (int pass = 0; pass < 2; ++pass) {
        Eigen::MatrixXd leak(points, bands);
        for (int m = 0; m < bands; ++m)
            for (int i = 0; i < points; ++i)
                leak(i, m) = rowScale(i) * Leak(w0[m], bandwidth[m], own(m), w(i));
        own = leak.colPivHouseholderQr().solve(scaledTarget);
    }
    for (int m = 0; m < bands; ++m)
        set.Sections[m] = DesignPeakingSection(w0[m], bandwidth[m], own(m));
    return set;
}
