// One sample through the combined second-order filter, shared by FilterFrame
// and the equalizer stage's loop so that both compute the same bits.
#pragma once

#include "EQFilters.h"

// Saturation written so that the compiler can map it to max/min instructions:
// "x > lo ? x : lo" sends NaN to lo, exactly like the two-step rule.
inline double ClampSampleInline(double x) {
    const double low = x > -32768.0 ? x : -32768.0;
    return low < 32767.0 ? low : 32767.0;
}

inline double FilterSample(const CombinedCoefficients &c, double x0, double x2, double y1,
                           double y2) {
    double v = x0 + ((c.TwoAlpha * (x0 - x2) + c.TwoGamma * y1) - c.TwoBeta * y2);
    v = v * c.Amplification;
    return ClampSampleInline(v);
}
