// One sample through the combined second-order filter, shared by FilterFrame
// and the equalizer stage's loop so that both compute the same bits.
#pragma once

#include "CombinedHandOver.h"
#include "DspBasics.h"

inline double FilterSample(const CombinedCoefficients &c, double x0, double x2, double y1,
                           double y2) {
    double v = x0 + ((c.TwoAlpha * (x0 - x2) + c.TwoGamma * y1) - c.TwoBeta * y2);
    v = v * c.Amplification;
    return ClampSampleInline(v);
}
