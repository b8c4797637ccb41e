// The adjustable echo: out = in + decay * out one delay earlier, saturated;
// the ring keeps the saturated outputs with their fractions.
#include "DelayEcho.h"

#include "DelayRing.h"
#include "DspBasics.h"
#include "StereoPair.h"

std::atomic<int32_t> EchoDelayMs{0};
std::atomic<double> EchoDecay{0.0};
TStereoValue DelayEchoRing[DelayRingSize];
int32_t DelayEchoPos = 0;
HDSP DelayEchoHandle = 0;

namespace {
using Ring = DelayRing<DelayRingSize>;
} // namespace

int32_t RingDelayFrames(int32_t ms) {
    const int32_t frames = MsecsToSamples(ms);
    return frames < 0 ? 0 : (frames > Ring::LastEntry ? Ring::LastEntry : frames);
}

int32_t MsecsToSamples(int32_t ms) {
    // 64-bit product: no overflow for any argument; results beyond the 32-bit
    // range (more than about 48.7 s) are held at its limits.
    const int64_t frames = static_cast<int64_t>(ms) * 44100 / 1000;
    if (frames > INT32_MAX)
        return INT32_MAX;
    if (frames < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(frames);
}

void DelayEchoSwitchOn() {
    for (int32_t i = 0; i < DelayRingSize; ++i)
        DelayEchoRing[i] = {0.0, 0.0};
    DelayEchoPos = 0;
}

void DelayEchoDSP(HDSP /*handle*/, HCHANNEL /*channel*/, void *buffer, uint32_t length,
                  void * /*user*/) {
    auto *frame = static_cast<unsigned char *>(buffer);
    const uint32_t count = length / 4;
    const int32_t d = RingDelayFrames(EchoDelayMs.load(std::memory_order_relaxed));
    int32_t pos = Ring::Valid(DelayEchoPos);
    for (uint32_t i = 0; i < count; ++i, frame += 4) {
        const StereoPair in = {static_cast<double>(ReadSample16(frame)),
                               static_cast<double>(ReadSample16(frame + 2))};
        const int32_t r = Ring::Behind(pos, d);
        const StereoPair decay = SplatPair(EchoDecay.load(std::memory_order_relaxed));
        const StereoPair out = ClampPair(LoadPair(DelayEchoRing[r]) * decay + in);
        StorePair(DelayEchoRing[pos], out);
        WriteSample16(frame, static_cast<int32_t>(out[0]));
        WriteSample16(frame + 2, static_cast<int32_t>(out[1]));
        pos = Ring::Next(pos);
    }
    DelayEchoPos = pos;
}
