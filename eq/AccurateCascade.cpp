// The accurate cascade's hand-over, ramp and frame loop.
#include "AccurateCascade.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "AccurateDesign.h"
#include "DesignRate.h"
#include "EQFilters.h"
#include "StereoPair.h"

namespace {

static_assert(offsetof(CascadeCoefficients, OutputGain) ==
                  (CascadeRampedValues - 1) * sizeof(double),
              "the ramped values lie first in a set, without gaps");

// Added to every input value: it keeps the sections' memory away from
// subnormal numbers after a long silence (which would slow every operation
// on it), and is lost in the rounding of any non-zero sample.
constexpr double SubnormalGuard = 1e-20;

} // namespace

AccurateCascade::AccurateCascade() : Rate(StageDesignRate) { Design(); }

void AccurateCascade::SetGains(const double gainsDb[CascadeSectionCount], double outputGain) {
    for (int m = 0; m < CascadeSectionCount; ++m)
        Gains[m] = gainsDb[m];
    OutputGain = outputGain;
    Design();
}

void AccurateCascade::Prepare(uint32_t rate) {
    const double wanted = rate == 0 ? StageDesignRate : rate;
    if (wanted != Rate) {
        Rate = wanted;
        Design();
    }
    Restart();
}

void AccurateCascade::Restart() {
    for (int k = 0; k <= CascadeSectionCount; ++k) {
        Last[k] = {0.0, 0.0};
        BeforeLast[k] = {0.0, 0.0};
    }
    RampDone = RampLength = 0;
    TakeAtOnce = true;
}

void AccurateCascade::Design() {
    HandOver.Publish(DesignAccurateCascade(EQFilters::DefaultBandFreqs, Gains, OutputGain, Rate));
}

void AccurateCascade::TakeNewest() {
    const CascadeCoefficients set = HandOver.Read(&Seen);
    std::memcpy(Target, &set, sizeof Target);
    if (TakeAtOnce) {
        TakeAtOnce = false;
        std::memcpy(Now, Target, sizeof Now);
        RampDone = RampLength = 0;
        return;
    }
    std::memcpy(From, Now, sizeof From);
    const double frames = std::round(set.Rate * RampSeconds);
    RampLength = frames < 1 ? 1 : static_cast<uint32_t>(frames);
    RampDone = 0;
}

void AccurateCascade::StepRamp() {
    ++RampDone;
    if (RampDone >= RampLength) {
        std::memcpy(Now, Target, sizeof Now);
        RampDone = RampLength = 0;
        return;
    }
    const double t = static_cast<double>(RampDone) / RampLength;
    for (int k = 0; k < CascadeRampedValues; ++k)
        Now[k] = From[k] + (Target[k] - From[k]) * t;
}

uint32_t AccurateCascade::TakePublished() {
    if (HandOver.Publications() != Seen || TakeAtOnce)
        TakeNewest();
    return Seen;
}

void AccurateCascade::Process(unsigned char *frames, uint32_t count) {
    // The memory in locals for the loop: the frames' bytes may alias members.
    StereoPair last[CascadeSectionCount + 1], beforeLast[CascadeSectionCount + 1];
    for (int k = 0; k <= CascadeSectionCount; ++k) {
        last[k] = LoadPair(Last[k]);
        beforeLast[k] = LoadPair(BeforeLast[k]);
    }
    TakePublished();
    double c[CascadeRampedValues];
    std::memcpy(c, Now, sizeof c);
    for (uint32_t i = 0; i < count; ++i) {
        if (RampLength != 0) {
            StepRamp();
            std::memcpy(c, Now, sizeof c);
        }
        unsigned char *frame = frames + 4 * static_cast<size_t>(i);
        StereoPair v = {static_cast<double>(ReadSample16(frame)),
                        static_cast<double>(ReadSample16(frame + 2))};
        v = v + SplatPair(SubnormalGuard);
        // Unrolled, so that the sections' memory stays in registers where it can.
#pragma GCC unroll 10
        for (int m = 0; m < CascadeSectionCount; ++m) {
            const double *s = c + 5 * m;
            // The current input enters last: the path from one section to the
            // next within a frame is one multiplication and one addition.
            const StereoPair feedForward =
                SplatPair(s[1]) * last[m] + SplatPair(s[2]) * beforeLast[m];
            const StereoPair feedBack =
                SplatPair(s[3]) * last[m + 1] + SplatPair(s[4]) * beforeLast[m + 1];
            const StereoPair y = (feedForward - feedBack) + SplatPair(s[0]) * v;
            beforeLast[m] = last[m];
            last[m] = v;
            v = y;
        }
        beforeLast[CascadeSectionCount] = last[CascadeSectionCount];
        last[CascadeSectionCount] = v;
        const StereoPair out =
            RoundHalfEvenPair(ClampPair(v * SplatPair(c[CascadeRampedValues - 1])));
        WriteSample16(frame, static_cast<int32_t>(out[0]));
        WriteSample16(frame + 2, static_cast<int32_t>(out[1]));
    }
    for (int k = 0; k <= CascadeSectionCount; ++k) {
        StorePair(Last[k], last[k]);
        StorePair(BeforeLast[k], beforeLast[k]);
    }
}
