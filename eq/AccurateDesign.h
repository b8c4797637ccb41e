// The accurate equalizer's design: ten second-order peaking sections at the
// ten band frequencies whose cascade meets each slider's gain at its band's
// centre, although neighbouring bands overlap (Valimaki and Liski, "Accurate
// cascade graphic equalizer", IEEE Signal Processing Letters 24(2), 2017).
//
// Each section is an Orfanidis peak/notch filter: unity gain at 0 and at the
// Nyquist frequency, its own gain at the centre, and 0.3 of that gain in dB at
// the band edges, an octave to either side for the lower bands (narrower
// towards the Nyquist frequency). How much each section's response leaks to
// the other bands' centres and to the points half-way between them (an
// interaction matrix) gives, by least squares, the sections' own gains for
// the wanted curve (the slider gains at the centres, their mean between two
// centres, which weigh half as much); the matrix is built again at those
// gains and solved once more.
//
// Window thread only: no state, allocates (a least-squares solve).
#pragma once

#include "CascadeCoefficients.h"

// Designs the cascade for the gains in dB at the given centres (31 Hz first)
// and a linear output gain, at rate (Hz). A band whose centre lies above 0.9
// of the Nyquist frequency cannot be shaped there: its section stays flat.
// Every section is stable (poles inside the unit circle) for any gains.
CascadeCoefficients DesignAccurateCascade(const double centresHz[CascadeSectionCount],
                                          const double gainsDb[CascadeSectionCount],
                                          double outputGain, double rate);

// One peaking section: gain gainDb at centre w0 (radians per sample),
// bandwidth in radians per sample between the points at 0.3 x gainDb.
PeakingSection DesignPeakingSection(double w0, double bandwidth, double gainDb);

// |H(e^jw)| of one section, in dB.
double SectionResponseDb(const PeakingSection &s, double w);

// The section's bandwidth (radians per sample) for a band centred at w0.
double AccurateBandwidth(double w0);
