// The fixed echo: out = in + round-half-even(in 11200 frames earlier / 2),
// saturated to 16 bits.
#include "Echo.h"

#include <algorithm>

#include "DelayRing.h"
#include "StereoPair.h"
#include "TwoFrames.h"

namespace {

using Ring = DelayRing<Echo::EchoRingSize>;

// The ring holds whole 16-bit sample values, so half of one is a whole number
// or lies exactly between two; such ties go to the even neighbour. Held to
// the 16-bit range, the half is a whole number whatever the entry holds (NaN
// goes to the lower limit).
StereoPair HalfOfStored(StereoPair stored) { return ClampPair(RoundHalfEvenPair(stored / 2)); }

// count frames of a stretch, one after the other, with their entries from
// entry on. Whole numbers of less than 2^17 in doubles: the sum is exact,
// and the saturation and the truncation that follow give what the same sum
// in integers, saturated to 16 bits, would.
void RunFrames(unsigned char *frame, uint32_t count, TStereoValue *entry) {
    for (uint32_t i = 0; i < count; ++i, frame += 4) {
        const StereoPair in = ReadFramePair(frame);
        const StereoPair sum = in + HalfOfStored(LoadPair(entry[i]));
        StorePair(entry[i], in);
        WriteFramePair(frame, ClampPair(sum));
    }
}

#if TWO_FRAMES
// 2 * pairs frames of a stretch, two at a time (each frame's entry was
// written a whole ring earlier).
TWO_FRAMES_AVX void RunTwoFramesAtOnce(unsigned char *frame, uint32_t pairs, TStereoValue *entry) {
    const __m256d two = SplatFour(2.0), shifter = SplatFour(RoundingShifter);
    for (uint32_t j = 0; j < pairs; ++j, frame += 8) {
        const __m256d in = ReadTwoFrames(frame);
        const __m256d stored = LoadTwoEntries(entry + 2 * j);
        const __m256d halved = ClampTwoFrames(
            _mm256_sub_pd(_mm256_add_pd(_mm256_div_pd(stored, two), shifter), shifter));
        StoreTwoEntries(entry + 2 * j, in);
        WriteTwoFrames(frame, ClampTwoFrames(_mm256_add_pd(in, halved)));
    }
}
#endif

} // namespace

Echo::Echo() : EchoRing(EchoRingSize, TStereoValue{0.0, 0.0}) {}

void Echo::prepare(uint32_t /*rate*/) { reset(); }

void Echo::reset() {
    for (TStereoValue &entry : EchoRing)
        entry = {0.0, 0.0};
    EchoPos = 0;
}

void Echo::process(DspBlock block) {
    unsigned char *frame = block.bytes;
    const uint32_t count = block.length / 4;
    TStereoValue *const ring = EchoRing.data();
    int32_t pos = Ring::Valid(EchoPos);
    for (uint32_t left = count; left > 0;) {
        // A stretch in which the entry does not reach the ring's end.
        const uint32_t n = std::min(left, Ring::ToEnd(pos));
        uint32_t done = 0;
#if TWO_FRAMES
        if (TwoFramesSupported && TwoFramesAtOnceAllowed()) {
            RunTwoFramesAtOnce(frame, n / 2, ring + pos);
            done = n / 2 * 2;
        }
#endif
        RunFrames(frame + 4 * static_cast<size_t>(done), n - done, ring + pos + done);
        frame += 4 * static_cast<size_t>(n);
        pos = Ring::AfterRun(pos, n);
        left -= n;
    }
    EchoPos = pos;
}
