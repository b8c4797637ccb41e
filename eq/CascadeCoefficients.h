// The accurate equalizer's filter as the audio thread runs it: ten
// second-order peaking sections in cascade, then an output gain.
#pragma once

constexpr int CascadeSectionCount = 10;

// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
struct PeakingSection {
    double b0, b1, b2, a1, a2;
};

struct CascadeCoefficients {
    PeakingSection Sections[CascadeSectionCount];
    double OutputGain;
    // The sample rate the sections are designed for (Hz); 0 in the all-zero
    // set before the first design.
    double Rate;
};

// The values that move together when a new set ramps in: every section's
// five coefficients, then the output gain.
constexpr int CascadeRampedValues = 5 * CascadeSectionCount + 1;
