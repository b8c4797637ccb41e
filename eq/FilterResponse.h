// The magnitude response of the combined filter that the equalizer stage
// runs, without any toolkit: the window's response view and eqrender
// --response both draw on it.
//
// The stage computes, per channel,
//   y[n] = A (x[n] + a (x[n] - x[n-2]) + g y[n-1] - b y[n-2])
// with a = TwoAlpha, b = TwoBeta, g = TwoGamma and A = Amplification, so that
//   H(z) = A (1 + a - a z^-2) / (1 - A g z^-1 + A b z^-2).
// That is the response while nothing saturates; an unstable set has no
// meaningful response (the output runs to the saturation limit).
#pragma once

#include <vector>

#include "CascadeCoefficients.h"
#include "EQFilters.h"

// Magnitude of H(e^jw) at hz (at the rate the bands are designed for,
// StageDesignRate), in dB.
double CombinedResponseDb(const CombinedCoefficients &c, double hz);

struct ResponsePoint {
    double hz;
    double db;
};

// The points of the response table: 20 Hz x 2^(k/12) for every k that stays
// below 20 kHz, then 20 kHz itself (121 points).
std::vector<double> ResponseTableFrequencies();

// CombinedResponseDb at ResponseTableFrequencies().
std::vector<ResponsePoint> CombinedResponseTable(const CombinedCoefficients &c);

// The highest point of the response between 20 Hz and 20 kHz, searched on a
// grid of 1/192 octave.
ResponsePoint CombinedResponsePeak(const CombinedCoefficients &c);

// The accurate cascade's magnitude at hz, at the rate its sections are
// designed for (c.Rate), in dB: the ten sections' responses and the output
// gain. That too is the response while nothing saturates.
double CascadeResponseDb(const CascadeCoefficients &c, double hz);
// CascadeResponseDb at ResponseTableFrequencies(), and its highest point as
// CombinedResponsePeak finds it.
std::vector<ResponsePoint> CascadeResponseTable(const CascadeCoefficients &c);
ResponsePoint CascadeResponsePeak(const CascadeCoefficients &c);
