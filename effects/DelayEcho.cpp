// The adjustable echo: out = in + decay * out one delay earlier, saturated;
// the ring keeps the saturated outputs with their fractions.
#include "DelayEcho.h"

#include <algorithm>

#include "DelayRing.h"
#include "StereoPair.h"
#include "TwoFrames.h"

namespace {
using Ring = DelayRing<DelayRingSize>;

// count frames of a stretch, one after the other: each reads the entry at
// read[i] and writes written[i].
void RunFrames(unsigned char *frame, uint32_t count, const TStereoValue *read,
               TStereoValue *written, double decayFactor) {
    const StereoPair decay = SplatPair(decayFactor);
    for (uint32_t i = 0; i < count; ++i, frame += 4) {
        const StereoPair in = ReadFramePair(frame);
        const StereoPair out = ClampPair(LoadPair(read[i]) * decay + in);
        StorePair(written[i], out);
        WriteFramePair(frame, out);
    }
}

#if TWO_FRAMES
// 2 * pairs frames of a stretch, two at a time: only when the entry read is
// not the one written a frame before.
TWO_FRAMES_AVX void RunTwoFramesAtOnce(unsigned char *frame, uint32_t pairs,
                                       const TStereoValue *read, TStereoValue *written,
                                       double decayFactor) {
    const __m256d decay = SplatFour(decayFactor);
    for (uint32_t j = 0; j < pairs; ++j, frame += 8) {
        const __m256d in = ReadTwoFrames(frame);
        const __m256d out =
            ClampTwoFrames(_mm256_add_pd(_mm256_mul_pd(LoadTwoEntries(read + 2 * j), decay), in));
        StoreTwoEntries(written + 2 * j, out);
        WriteTwoFrames(frame, out);
    }
}
#endif
} // namespace

int32_t RingDelayFrames(int32_t ms) {
    const int32_t frames = MsecsToSamples(ms);
    return frames < 0 ? 0 : (frames > Ring::LastEntry ? Ring::LastEntry : frames);
}

int32_t MsecsToSamples(int32_t ms) {
    // 64-bit product: no overflow for any argument; results beyond the 32-bit
    // range (more than about 48.7 s) are held at its limits.
    const int64_t frames = static_cast<int64_t>(ms) * StageDesignRate / 1000;
    if (frames > INT32_MAX)
        return INT32_MAX;
    if (frames < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(frames);
}

DelayEcho::DelayEcho() : DelayEchoRing(DelayRingSize, TStereoValue{0.0, 0.0}) {}

void DelayEcho::prepare(uint32_t /*rate*/) {
    reset();
    TellAgain();
}

void DelayEcho::reset() {
    for (TStereoValue &entry : DelayEchoRing)
        entry = {0.0, 0.0};
    DelayEchoPos = 0;
}

void DelayEcho::process(DspBlock block) {
    unsigned char *frame = block.bytes;
    const uint32_t count = block.length / 4;
    TStereoValue *const ring = DelayEchoRing.data();
    // Each parameter read once: the whole block runs with one value.
    const int32_t delayMs = EchoDelayMs.load(std::memory_order_relaxed);
    const double decayFactor = EchoDecay.load(std::memory_order_relaxed);
    if (Watched())
        TellParameters(ParametersOf({static_cast<double>(delayMs), decayFactor}));
    const int32_t d = RingDelayFrames(delayMs);
    int32_t pos = Ring::Valid(DelayEchoPos);
    int32_t r = Ring::Behind(pos, d);
    // Two frames at once need the entry read to lie further back than the
    // frame before (or to be the one about to be written, a whole ring back).
    const bool twoAtOnce = TwoFramesSupported && TwoFramesAtOnceAllowed() && d != 1;
    for (uint32_t left = count; left > 0;) {
        // A stretch in which neither the written entry nor the one read
        // reaches the ring's end: both just move on by one per frame. The
        // entry read may be one this stretch wrote (a delay shorter than it).
        const uint32_t n = std::min({left, Ring::ToEnd(pos), Ring::ToEnd(r)});
        uint32_t done = 0;
#if TWO_FRAMES
        if (twoAtOnce) {
            RunTwoFramesAtOnce(frame, n / 2, ring + r, ring + pos, decayFactor);
            done = n / 2 * 2;
        }
#endif
        RunFrames(frame + 4 * static_cast<size_t>(done), n - done, ring + r + done,
                  ring + pos + done, decayFactor);
        frame += 4 * static_cast<size_t>(n);
        pos = Ring::AfterRun(pos, n);
        r = Ring::AfterRun(r, n);
        left -= n;
    }
    DelayEchoPos = pos;
}
