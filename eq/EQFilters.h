// The equalizer's filter bank: ten band filters at fixed centre frequencies,
// merged into one combined second-order filter, plus the filter history that
// the equalizer stage keeps. Each bank is its own: a new one holds the
// program-start state (history cleared, bands designed from DefaultBandFreqs
// at gain 14, nothing combined yet, so FilterFrame gives 0).
//
// Threads: DesignBand, InitBands, SetBand, CombineBands and ClearHistory run
// on the window thread (ClearHistory only while the stage is not registered);
// FilterFrame runs on the audio thread and reads only the combined filter
// that CombineBands last published as a complete set.
#pragma once

#include <atomic>
#include <cstdint>

#include "CombinedHandOver.h"
#include "DesignLog.h"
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

// Saturates to -32768..32767, keeping any fraction inside the range; NaN
// gives -32768.
double ClampSample(double x);

// True when the combined filter's recursion is stable: with p = A*TwoBeta and q = A*TwoGamma,
// |p| < 1 and |q| < 1 + p. (A is the Amplification, which multiplies the feedback terms too.)
bool IsStableCombined(const CombinedCoefficients &c);

class EQFilters {
public:
    static constexpr double DefaultBandFreqs[BandCount] = {31,   62,   125,  250,  500,
                                                           1000, 2000, 4000, 8000, 16000};

    // ClearHistory, then InitBands(DefaultBandFreqs).
    EQFilters();
    EQFilters(const EQFilters &) = delete;
    EQFilters &operator=(const EQFilters &) = delete;

    // Designs the band for StageDesignRate (whatever the rate of the frames).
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
                             TStereoValue y2) const;
    void ClearHistory();

    // Reads the last published set without waiting (any thread): the filter in
    // force, which is always stable.
    CombinedCoefficients PublishedCombined() const { return HandOver.Read(); }
    // The same with its publication number (see Publications).
    CombinedCoefficients PublishedCombined(uint32_t &publication) const {
        return HandOver.Read(&publication);
    }
    // Publishes a combined filter as it is (a replay of one that was in
    // force); an unstable one is refused (false) and the filter in force
    // stays. Window thread (the bank's one writer).
    bool PublishCombined(const CombinedCoefficients &set);

    // The slider positions of the last publications (ApplyEqualizerPositions
    // notes them). Window thread only.
    DesignLog Designs;
    // How many combined filters have been published (0: none yet).
    uint32_t Publications() const { return HandOver.Publications(); }
    // True when the last CombineBands call asked for an unstable filter and the
    // previous one stayed in force (any thread).
    bool CombinedFilterHeld() const { return FilterHeld.load(std::memory_order_relaxed); }

    double BandFreqs[BandCount] = {};
    TEqBand Bands[BandCount] = {};
    // The combined filter as CombineBands builds it (window thread only).
    TEqBand Combined = {};
    TStereoValue InHistory[HistorySize] = {};
    TStereoValue OutHistory[HistorySize] = {};
    // Rewritten by every band design (always with 4), read by the stage.
    std::atomic<int32_t> HistoryDepth{0};

private:
    CombinedHandOver HandOver;
    std::atomic<bool> FilterHeld{false};
};
