#include <QScrollBar>

#include "EqualizerSettings.h"
#include "MainWindow.h"

void ApplyBandSliders() {
    QScrollBar *const bars[10] = {Form1->ScrollBar1, Form1->ScrollBar2, Form1->ScrollBar3,
                                  Form1->ScrollBar4, Form1->ScrollBar5, Form1->ScrollBar6,
                                  Form1->ScrollBar7, Form1->ScrollBar8, Form1->ScrollBar9,
                                  Form1->ScrollBar10};
    int32_t positions[10];
    for (int i = 0; i < 10; ++i)
        positions[i] = bars[i]->value();
    ApplyEqualizerPositions(Form1->Stages().equalizer, positions, Form1->ScrollBar11->value(),
                            Form1->ScrollBar11->maximum());
}
