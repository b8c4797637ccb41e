// The effect parameters' values at start-up.
#include "EffectDefaults.h"

#include "DelayEcho.h"
#include "Reverb.h"

// Stores the start values of the echo and reverb parameters; the two local tables each hold one
// delay in milliseconds and one gain per reverb tap, copied in tap order.
void SetEffectStartValues() {
    EchoDelayMs.store(100);
    EchoDecay.store(0.5);
    const int32_t tapMs[ReverbTapCount] = {20, 30, 34, 25, 30, 20};
    const double tapGain[ReverbTapCount] = {0.6, 0.63, 0.61, 0.62, 0.61, 0.64};
    for (int k = 0; k < ReverbTapCount; ++k)
        ReverbTapMs[k] = tapMs[k];
    for (int k = 0; k < ReverbTapCount; ++k)
        ReverbTapGain[k] = tapGain[k];
    ReverbDelayMs.store(100);
    ReverbDecay.store(0.5);
}
