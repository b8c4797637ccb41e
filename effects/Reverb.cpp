// The six-tap feedback reverb over a two-second ring of its own outputs.
#include "Reverb.h"

#include "SampleIO.h"
#include "StereoPair.h"

std::atomic<int32_t> ReverbDelayMs{0};
std::atomic<double> ReverbDecay{0.0};
int32_t ReverbTapMs[ReverbTapCount];
double ReverbTapGain[ReverbTapCount];
TStereoValue ReverbRing[DelayRingSize];
int32_t ReverbPos = 0;
HDSP ReverbHandle = 0;

namespace {
constexpr int32_t LastEntry = DelayRingLastEntry;
} // namespace

void ReverbSwitchOn() {
    for (int32_t i = 0; i < DelayRingSize; ++i)
        ReverbRing[i] = {0.0, 0.0};
    ReverbPos = 0;
}

void ReverbDSP(HDSP /*handle*/, HCHANNEL /*channel*/, void *buffer, uint32_t length,
               void * /*user*/) {
    auto *frame = static_cast<unsigned char *>(buffer);
    const uint32_t count = length / 4;
    const int32_t a = RingDelayFrames(ReverbDelayMs.load(std::memory_order_relaxed));
    int32_t tap[ReverbTapCount];
    double gain[ReverbTapCount];
    for (int k = 0; k < ReverbTapCount; ++k) {
        tap[k] = RingDelayFrames(ReverbTapMs[k]);
        gain[k] = ReverbTapGain[k];
    }
    int32_t pos = ReverbPos;
    if (pos < 0 || pos > LastEntry)
        pos = 0;
    StereoPair tapGain[ReverbTapCount];
    for (int k = 0; k < ReverbTapCount; ++k)
        tapGain[k] = SplatPair(gain[k]);
    for (uint32_t i = 0; i < count; ++i, frame += 4) {
        const StereoPair in = {static_cast<double>(ReadSample16(frame)),
                               static_cast<double>(ReadSample16(frame + 2))};
        const int32_t d = pos >= a ? pos - a : pos - a + DelayRingSize;
        // A tap index past the last entry continues at the start of the ring,
        // so that every tap keeps its delay through the whole cycle.
        int32_t j = d + tap[0];
        if (j > LastEntry)
            j -= DelayRingSize;
        StereoPair sum = LoadPair(ReverbRing[j]) * tapGain[0];
        for (int k = 1; k < ReverbTapCount; ++k) {
            j = d + tap[k];
            if (j > LastEntry)
                j -= DelayRingSize;
            sum = LoadPair(ReverbRing[j]) * tapGain[k] + sum;
        }
        const StereoPair decay = SplatPair(ReverbDecay.load(std::memory_order_relaxed));
        const StereoPair out = ClampPair(sum * decay + in);
        StorePair(ReverbRing[pos], out);
        WriteSample16(frame, static_cast<int32_t>(out[0]));
        WriteSample16(frame + 2, static_cast<int32_t>(out[1]));
        if (++pos > LastEntry)
            pos = 0;
    }
    ReverbPos = pos;
}
