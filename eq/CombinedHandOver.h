// The combined filter's four values, and their hand-over from the window
// thread to the audio thread (SetHandOver: never half a set, nobody waits).
#pragma once

#include "SetHandOver.h"

// The four values of the combined filter as the audio thread sees them.
struct CombinedCoefficients {
    double TwoAlpha;
    double TwoBeta;
    double TwoGamma;
    double Amplification;
};

using CombinedHandOver = SetHandOver<CombinedCoefficients>;
