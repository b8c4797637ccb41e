// The six-tap feedback reverb over a two-second ring of its own outputs.
#include "Reverb.h"

#include "DelayRing.h"
#include "StereoPair.h"

namespace {
using Ring = DelayRing<DelayRingSize>;
} // namespace

Reverb::Reverb() : ReverbRing(DelayRingSize, TStereoValue{0.0, 0.0}) {}

void Reverb::prepare(uint32_t /*rate*/) {
    reset();
    TellAgain();
}

void Reverb::reset() {
    for (TStereoValue &entry : ReverbRing)
        entry = {0.0, 0.0};
    ReverbPos = 0;
}

void Reverb::process(DspBlock block) {
    unsigned char *frame = block.bytes;
    const uint32_t count = block.length / 4;
    TStereoValue *const ring = ReverbRing.data();
    // Each parameter read once: the whole block runs with one value.
    const int32_t delayMs = ReverbDelayMs.load(std::memory_order_relaxed);
    const double decayFactor = ReverbDecay.load(std::memory_order_relaxed);
    if (Watched())
        TellParameters(ParametersOf({static_cast<double>(delayMs), decayFactor}));
    const int32_t a = RingDelayFrames(delayMs);
    const StereoPair decay = SplatPair(decayFactor);
    int32_t tap[ReverbTapCount];
    double gain[ReverbTapCount];
    for (int k = 0; k < ReverbTapCount; ++k) {
        tap[k] = RingDelayFrames(ReverbTapMs[k]);
        gain[k] = ReverbTapGain[k];
    }
    int32_t pos = Ring::Valid(ReverbPos);
    StereoPair tapGain[ReverbTapCount];
    for (int k = 0; k < ReverbTapCount; ++k)
        tapGain[k] = SplatPair(gain[k]);
    for (uint32_t i = 0; i < count; ++i, frame += 4) {
        const StereoPair in = {static_cast<double>(ReadSample16(frame)),
                               static_cast<double>(ReadSample16(frame + 2))};
        const int32_t d = Ring::Behind(pos, a);
        // Each tap counts forward from d, continuing at the start of the ring,
        // so that every tap keeps its delay through the whole cycle.
        StereoPair sum = LoadPair(ring[Ring::Ahead(d, tap[0])]) * tapGain[0];
        for (int k = 1; k < ReverbTapCount; ++k)
            sum = LoadPair(ring[Ring::Ahead(d, tap[k])]) * tapGain[k] + sum;
        const StereoPair out = ClampPair(sum * decay + in);
        StorePair(ring[pos], out);
        WriteSample16(frame, static_cast<int32_t>(out[0]));
        WriteSample16(frame + 2, static_cast<int32_t>(out[1]));
        pos = Ring::Next(pos);
    }
    ReverbPos = pos;
}
