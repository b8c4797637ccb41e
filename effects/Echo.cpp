// The fixed echo: out = in + round-half-even(in 11200 frames earlier / 2),
// saturated to 16 bits.
#include "Echo.h"

#include <algorithm>

#include "DelayRing.h"
#include "StereoPair.h"

namespace {

using Ring = DelayRing<Echo::EchoRingSize>;

// The ring holds whole 16-bit sample values, so half of one is a whole number
// or lies exactly between two; such ties go to the even neighbour. Held to
// the 16-bit range, the half is a whole number whatever the entry holds (NaN
// goes to the lower limit).
StereoPair HalfOfStored(StereoPair stored) { return ClampPair(RoundHalfEvenPair(stored / 2)); }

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
        TStereoValue *const entry = ring + pos;
        for (uint32_t i = 0; i < n; ++i, frame += 4) {
            const StereoPair in = ReadFramePair(frame);
            // Whole numbers of less than 2^17 in doubles: the sum is exact,
            // and the saturation and the truncation that follow give what the
            // same sum in integers, saturated to 16 bits, would.
            const StereoPair sum = in + HalfOfStored(LoadPair(entry[i]));
            StorePair(entry[i], in);
            WriteFramePair(frame, ClampPair(sum));
        }
        pos = Ring::AfterRun(pos, n);
        left -= n;
    }
    EchoPos = pos;
}
