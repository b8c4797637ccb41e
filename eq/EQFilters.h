// The equalizer's filter bank: ten band filters at fixed centre frequencies,
// merged into one combined second-order filter, plus the filter history that
// the equalizer stage keeps.
//
// Threads: DesignBand, InitBands, SetBand and CombineBands run on the window
// thread; FilterFrame runs on the audio thread and reads only the combined
// filter that CombineBands last published as a complete set.
#pragma once

#include <atomic>
#include <cstdint>

#include "DspBasics.h"


// One filter record. The coefficients are stored doubled.
struct TEqBand {
    double Freq;          // centre frequency in Hz
    double Bandwidth;     // width parameter (1.4 for every band)
    double GainFactor;    // weight in the combination; 0 when the gain is 0
    double TwoAlpha;      // factor of x[n] - x[n-2]
    double TwoBeta;       // factor of y[n-2] (subtracted)
    double TwoGamma;      // factor of y[n-1]
    double Amplification; // overall output factor (combined record only)
};

constexpr int BandCount = 10;
constexpr int HistorySize = 64;

extern const double DefaultBandFreqs[BandCount];
extern double BandFreqs[BandCount];
extern TEqBand Bands[BandCount];
// The combined filter as CombineBands builds it (window thread only).
extern TEqBand Combined;
extern TStereoValue InHistory[HistorySize];
extern TStereoValue OutHistory[HistorySize];
// Rewritten by every band design (always with 4), read by the stage.
extern std::atomic<int32_t> HistoryDepth;

// Saturates to -32768..32767, keeping any fraction inside the range; NaN
// gives -32768.
double ClampSample(double x);

void DesignBand(TEqBand &band, int32_t depth, double freq, double bandwidth, double gain);
void InitBands(const double freqs[BandCount]);
void SetBand(int32_t index, double bandwidth, double gain);
// Recomputes Combined from the ten bands and, when its recursion is stable,
// publishes it to the audio thread as one complete set of TwoAlpha, TwoBeta,
// TwoGamma and Amplification. An unstable filter is never published: the
// filter in force stays (see CombinedFilterHeld).
void CombineBands(double amplification);
// One frame through the last published combined filter.
TStereoValue FilterFrame(TStereoValue x0, TStereoValue x1, TStereoValue x2, TStereoValue y1,
                         TStereoValue y2);
void ClearHistory();

// The four values of the combined filter as the audio thread sees them.
struct CombinedCoefficients {
    double TwoAlpha;
    double TwoBeta;
    double TwoGamma;
    double Amplification;
};
// Reads the last published set without waiting (any thread): the filter in
// force, which is always stable.
CombinedCoefficients PublishedCombined();

// True when the combined filter's recursion is stable: with p = A*TwoBeta and q = A*TwoGamma,
// |p| < 1 and |q| < 1 + p. (A is the Amplification, which multiplies the feedback terms too.)
bool IsStableCombined(const CombinedCoefficients &c);
// True when the last CombineBands call asked for an unstable filter and the previous one stayed in force.
bool CombinedFilterHeld();
