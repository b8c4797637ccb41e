// Designing the equalizer from slider positions, without any toolkit: the
// window's ApplyBandSliders and the command-line renderer share this.
#pragma once

#include <cstdint>

class EQFilters;
class Equalizer;

// Amplification a for an amplification slider at position P with maximum M:
// 1 at the centre, 5 at the top (P = -M), 0.2 at the bottom (P = M).
double AmplificationFromSlider(int32_t position, int32_t maximum);

// Re-designs the bank's ten bands at bandwidth 1.4 with gain = -position
// (band 0 is 31 Hz) and combines them with the amplification of the
// amplification slider.
void ApplyEqualizerPositions(EQFilters &bank, const int32_t bandPositions[10], int32_t ampPosition,
                             int32_t ampMaximum);

// The equalizer stage from the sliders, for both modes: the bank as
// ApplyEqualizerPositions designs it, and the accurate cascade with the same
// gains in dB and the amplification as its output gain.
void ApplyEqualizerSliders(Equalizer &equalizer, const int32_t bandPositions[10],
                           int32_t ampPosition, int32_t ampMaximum);
