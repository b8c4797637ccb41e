// The six-tap feedback reverb over a two-second ring of its own outputs.
#include "Reverb.h"

#include <algorithm>

#include "DelayRing.h"
#include "StereoPair.h"
#include "TwoFrames.h"

namespace {
using Ring = DelayRing<DelayRingSize>;

// What one stretch of frames works with: the entries each tap reads and the
// entry written at its first frame, the taps' gains and the decay.
struct Stretch {
    const TStereoValue *taps[ReverbTapCount];
    TStereoValue *written;
    const double *gain;
    double decay;
};

// count frames of a stretch, one after the other.
void RunFrames(unsigned char *frame, uint32_t count, const Stretch &s) {
    StereoPair tapGain[ReverbTapCount];
    for (int k = 0; k < ReverbTapCount; ++k)
        tapGain[k] = SplatPair(s.gain[k]);
    const StereoPair decay = SplatPair(s.decay);
    for (uint32_t i = 0; i < count; ++i, frame += 4) {
        const StereoPair in = ReadFramePair(frame);
        StereoPair sum = LoadPair(s.taps[0][i]) * tapGain[0];
#pragma GCC unroll 8
        for (int k = 1; k < ReverbTapCount; ++k)
            sum = LoadPair(s.taps[k][i]) * tapGain[k] + sum;
        const StereoPair out = ClampPair(sum * decay + in);
        StorePair(s.written[i], out);
        WriteFramePair(frame, out);
    }
}

#if TWO_FRAMES
// 2 * pairs frames of a stretch, two at a time: only when no tap reads the
// entry written one frame before.
TWO_FRAMES_AVX void RunTwoFramesAtOnce(unsigned char *frame, uint32_t pairs, const Stretch &s) {
    __m256d tapGain[ReverbTapCount];
    for (int k = 0; k < ReverbTapCount; ++k)
        tapGain[k] = SplatFour(s.gain[k]);
    const __m256d decay = SplatFour(s.decay);
    for (uint32_t j = 0; j < pairs; ++j, frame += 8) {
        const uint32_t i = 2 * j;
        const __m256d in = ReadTwoFrames(frame);
        __m256d sum = _mm256_mul_pd(LoadTwoEntries(s.taps[0] + i), tapGain[0]);
#pragma GCC unroll 8
        for (int k = 1; k < ReverbTapCount; ++k)
            sum = _mm256_add_pd(_mm256_mul_pd(LoadTwoEntries(s.taps[k] + i), tapGain[k]), sum);
        const __m256d out = ClampTwoFrames(_mm256_add_pd(_mm256_mul_pd(sum, decay), in));
        StoreTwoEntries(s.written + i, out);
        WriteTwoFrames(frame, out);
    }
}
#endif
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
    int32_t tap[ReverbTapCount];
    double gain[ReverbTapCount];
    for (int k = 0; k < ReverbTapCount; ++k) {
        tap[k] = RingDelayFrames(ReverbTapMs[k]);
        gain[k] = ReverbTapGain[k];
    }
    int32_t pos = Ring::Valid(ReverbPos);
    // Each tap counts forward from pos's delayed entry, continuing at the
    // start of the ring, so that every tap keeps its delay through the whole
    // cycle.
    const int32_t d = Ring::Behind(pos, a);
    int32_t at[ReverbTapCount];
    // Two frames at once need every tap to read further back than the frame
    // before (or the entry about to be written, a whole ring back).
    bool twoAtOnce = TwoFramesSupported && TwoFramesAtOnceAllowed();
    for (int k = 0; k < ReverbTapCount; ++k) {
        at[k] = Ring::Ahead(d, tap[k]);
        twoAtOnce = twoAtOnce && Ring::Distance(at[k], pos) != 1;
    }
    for (uint32_t left = count; left > 0;) {
        // A stretch in which no tap and not the written entry reaches the
        // ring's end: each just moves on by one per frame. A tap may read an
        // entry this stretch wrote (a delay shorter than it).
        uint32_t n = std::min(left, Ring::ToEnd(pos));
        Stretch stretch{{}, ring + pos, gain, decayFactor};
        for (int k = 0; k < ReverbTapCount; ++k) {
            n = std::min(n, Ring::ToEnd(at[k]));
            stretch.taps[k] = ring + at[k];
        }
        uint32_t done = 0;
#if TWO_FRAMES
        if (twoAtOnce) {
            RunTwoFramesAtOnce(frame, n / 2, stretch);
            done = n / 2 * 2;
            for (int k = 0; k < ReverbTapCount; ++k)
                stretch.taps[k] += done;
            stretch.written += done;
        }
#endif
        RunFrames(frame + 4 * static_cast<size_t>(done), n - done, stretch);
        frame += 4 * static_cast<size_t>(n);
        pos = Ring::AfterRun(pos, n);
        for (int k = 0; k < ReverbTapCount; ++k)
            at[k] = Ring::AfterRun(at[k], n);
        left -= n;
    }
    ReverbPos = pos;
}
