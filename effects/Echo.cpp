// The fixed echo: out = in + round-half-even(in 11200 frames earlier / 2),
// saturated to 16 bits.
#include "Echo.h"

#include "DelayRing.h"
#include "RoundHalfEven.h"

namespace {

using Ring = DelayRing<Echo::EchoRingSize>;

// The ring holds whole 16-bit sample values, so half of one is a whole number
// or lies exactly between two; such ties go to the even neighbour.
int32_t HalfOfStored(double stored) {
    const double half = RoundHalfEvenInline(stored / 2);
    const double held = half > -32768.0 ? half : -32768.0;
    return static_cast<int32_t>(held < 32767.0 ? held : 32767.0);
}

int32_t Saturate16(int32_t sum) { return sum < -32768 ? -32768 : (sum > 32767 ? 32767 : sum); }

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
    for (uint32_t i = 0; i < count; ++i, frame += 4) {
        const int32_t left = ReadSample16(frame);
        const int32_t right = ReadSample16(frame + 2);
        TStereoValue &entry = ring[pos];
        const int32_t sumLeft = left + HalfOfStored(entry.left);
        const int32_t sumRight = right + HalfOfStored(entry.right);
        entry = {static_cast<double>(left), static_cast<double>(right)};
        WriteSample16(frame, Saturate16(sumLeft));
        WriteSample16(frame + 2, Saturate16(sumRight));
        pos = Ring::Next(pos);
    }
    EchoPos = pos;
}
