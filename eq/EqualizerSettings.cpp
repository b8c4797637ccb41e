// Slider positions to filter design, shared by the window and the renderer.
#include "EqualizerSettings.h"

#include "EQFilters.h"
#include "EqualizerStage.h"

namespace {
constexpr double MaxAmplification = 5.0;
constexpr double StandardBandwidth = 1.4;
} // namespace

double AmplificationFromSlider(int32_t position, int32_t maximum) {
    const double p = position;
    const double m = maximum;
    // Above the centre (negative positions) a rises linearly to 5, below it falls to 0.2: with M =
    // 10, P = -5 gives 3 and P = 5 gives 1 - 0.5 * 0.8 = 0.6.
    if (position < 0)
        return ((-p) / m) * (MaxAmplification - 1) + 1;
    return 1 - (p / m) * ((MaxAmplification - 1) / MaxAmplification);
}

namespace {
PositionsDesign DesignOf(uint32_t publication, const int32_t bandPositions[10], int32_t ampPosition,
                         int32_t ampMaximum) {
    PositionsDesign design;
    design.publication = publication;
    for (int32_t i = 0; i < BandCount; ++i)
        design.bandPositions[i] = bandPositions[i];
    design.ampPosition = ampPosition;
    design.ampMaximum = ampMaximum;
    return design;
}
} // namespace

void ApplyEqualizerPositions(EQFilters &bank, const int32_t bandPositions[10], int32_t ampPosition,
                             int32_t ampMaximum) {
    // Gain is the negated position, so a slider moved up (negative position) boosts its band.
    for (int32_t i = 0; i < BandCount; ++i)
        bank.SetBand(i, StandardBandwidth, -static_cast<double>(bandPositions[i]));
    // Positions are noted only when the count moved, that is when CombineBands found the set
    // stable; a held filter is never attributed to the rejected sliders.
    const uint32_t before = bank.Publications();
    bank.CombineBands(AmplificationFromSlider(ampPosition, ampMaximum));
    if (bank.Publications() != before)
        bank.Designs.Note(DesignOf(bank.Publications(), bandPositions, ampPosition, ampMaximum));
}

void ApplyEqualizerSliders(Equalizer &equalizer, const int32_t bandPositions[10],
                           int32_t ampPosition, int32_t ampMaximum) {
    // Equalizer derives from EQFilters, so the stage itself is the bank; the cascade then gets the
    // same gains in dB and is noted under its publication count after SetGains.
    ApplyEqualizerPositions(equalizer, bandPositions, ampPosition, ampMaximum);
    double gainsDb[BandCount];
    for (int32_t i = 0; i < BandCount; ++i)
        gainsDb[i] = -static_cast<double>(bandPositions[i]);
    equalizer.Accurate.SetGains(gainsDb, AmplificationFromSlider(ampPosition, ampMaximum));
    equalizer.AccurateDesigns.Note(
        DesignOf(equalizer.Accurate.Publications(), bandPositions, ampPosition, ampMaximum));
}
