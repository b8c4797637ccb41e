// The six-tap feedback reverb over a two-second ring of its own outputs.
#include "Reverb.h"

#include <algorithm>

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
    StereoPair tapGain[ReverbTapCount];
    for (int k = 0; k < ReverbTapCount; ++k) {
        tap[k] = RingDelayFrames(ReverbTapMs[k]);
        tapGain[k] = SplatPair(ReverbTapGain[k]);
    }
    int32_t pos = Ring::Valid(ReverbPos);
    // Each tap counts forward from pos's delayed entry, continuing at the
    // start of the ring, so that every tap keeps its delay through the whole
    // cycle.
    const int32_t d = Ring::Behind(pos, a);
    int32_t at[ReverbTapCount];
    for (int k = 0; k < ReverbTapCount; ++k)
        at[k] = Ring::Ahead(d, tap[k]);
    for (uint32_t left = count; left > 0;) {
        // A stretch in which no tap and not the written entry reaches the
        // ring's end: each just moves on by one per frame. A tap may read an
        // entry this stretch wrote (a delay shorter than it).
        uint32_t n = std::min(left, Ring::ToEnd(pos));
        const TStereoValue *taps[ReverbTapCount];
        for (int k = 0; k < ReverbTapCount; ++k) {
            n = std::min(n, Ring::ToEnd(at[k]));
            taps[k] = ring + at[k];
        }
        TStereoValue *const written = ring + pos;
        for (uint32_t i = 0; i < n; ++i, frame += 4) {
            const StereoPair in = ReadFramePair(frame);
            StereoPair sum = LoadPair(taps[0][i]) * tapGain[0];
#pragma GCC unroll 8
            for (int k = 1; k < ReverbTapCount; ++k)
                sum = LoadPair(taps[k][i]) * tapGain[k] + sum;
            const StereoPair out = ClampPair(sum * decay + in);
            StorePair(written[i], out);
            WriteFramePair(frame, out);
        }
        pos = Ring::AfterRun(pos, n);
        for (int k = 0; k < ReverbTapCount; ++k)
            at[k] = Ring::AfterRun(at[k], n);
        left -= n;
    }
    ReverbPos = pos;
}
