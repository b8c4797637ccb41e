/*
 * Reads the ten band sliders and passes their positions, with the amplification slider's value and
 * maximum, to the equalizer stage.
 */
#include <QScrollBar>

#include "EqualizerSettings.h"
#include "MainWindow.h"

void TForm1::ApplyBandSliders() {
    int32_t positions[10];
    for (int i = 0; i < 10; ++i)
        positions[i] = BandBars[i]->value();
    ApplyEqualizerSliders(Stages().equalizer, positions, AmplificationSlider()->value(),
                          AmplificationSlider()->maximum());
}
