// One sample through the combined second-order filter, shared by FilterFrame
// and the equalizer stage's loop so that both compute the same bits.
#pragma once

#include "CombinedHandOver.h"
#include "DspBasics.h"
#include "StereoPair.h"

inline double FilterSample(const CombinedCoefficients &c, double x0, double x2, double y1,
                           double y2) {
    double v = x0 + ((c.TwoAlpha * (x0 - x2) + c.TwoGamma * y1) - c.TwoBeta * y2);
    v = v * c.Amplification;
    return ClampSampleInline(v);
}

// The four values, each in both lanes of a pair.
struct CombinedPairs {
    StereoPair TwoAlpha;
    StereoPair TwoBeta;
    StereoPair TwoGamma;
    StereoPair Amplification;
};

inline CombinedPairs PairsOf(const CombinedCoefficients &c) {
    return {SplatPair(c.TwoAlpha), SplatPair(c.TwoBeta), SplatPair(c.TwoGamma),
            SplatPair(c.Amplification)};
}

// FilterSample on the left and right samples at once, lane by lane.
inline StereoPair FilterPair(const CombinedPairs &c, StereoPair x0, StereoPair x2, StereoPair y1,
                             StereoPair y2) {
    StereoPair v = x0 + ((c.TwoAlpha * (x0 - x2) + c.TwoGamma * y1) - c.TwoBeta * y2);
    v = v * c.Amplification;
    return ClampPair(v);
}
