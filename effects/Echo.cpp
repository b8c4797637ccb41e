// The fixed echo: out = in + round-half-even(in 11200 frames earlier / 2),
// saturated to 16 bits.
#include "Echo.h"

#include "RoundHalfEven.h"
#include "DelayRing.h"
#include "DspBasics.h"

TStereoValue EchoRing[EchoRingSize];
int32_t EchoPos = 0;
HDSP EchoHandle = 0;

namespace {

// The ring holds whole 16-bit sample values, so half of one is a whole number
// or lies exactly between two; such ties go to the even neighbour.
int32_t HalfOfStored(double stored) {
    const double half = RoundHalfEvenInline(stored / 2);
    const double held = half > -32768.0 ? half : -32768.0;
    return static_cast<int32_t>(held < 32767.0 ? held : 32767.0);
}

int32_t Saturate16(int32_t sum) { return sum < -32768 ? -32768 : (sum > 32767 ? 32767 : sum); }

} // namespace

void EchoSwitchOn() {
    for (int32_t i = 0; i < EchoRingSize; ++i)
        EchoRing[i] = {0.0, 0.0};
    EchoPos = 0;
}

void EchoDSP(HDSP /*handle*/, HCHANNEL /*channel*/, void *buffer, uint32_t length,
             void * /*user*/) {
    auto *frame = static_cast<unsigned char *>(buffer);
    const uint32_t count = length / 4;
    int32_t pos = DelayRing<EchoRingSize>::Valid(EchoPos);
    for (uint32_t i = 0; i < count; ++i, frame += 4) {
        const int32_t left = ReadSample16(frame);
        const int32_t right = ReadSample16(frame + 2);
        TStereoValue &entry = EchoRing[pos];
        const int32_t sumLeft = left + HalfOfStored(entry.left);
        const int32_t sumRight = right + HalfOfStored(entry.right);
        entry = {static_cast<double>(left), static_cast<double>(right)};
        WriteSample16(frame, Saturate16(sumLeft));
        WriteSample16(frame + 2, Saturate16(sumRight));
        pos = DelayRing<EchoRingSize>::Next(pos);
    }
    EchoPos = pos;
}
