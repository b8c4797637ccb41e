// The automatic gain over the 16-bit values of a buffer, left and right alike.
#include "AutoGain.h"

#include <cstdlib>

#include "RoundHalfEven.h"
#include "DspBasics.h"

double AutoGainFactor = 1.0;
int32_t AutoGainPeriod = 0;
int32_t AutoGainCount = 0;
int32_t AutoGainPeak = 0;
int32_t AutoGainQuietRun = 0;
HDSP AutoGainHandle = 0;

namespace {
constexpr int64_t LoudLevel = 20000;
constexpr int32_t QuietLevel = 32;

// s * gain rounded to the nearest integer, ties to even, after holding the
// product to the 32-bit range (NaN goes to the lower limit).
int64_t ScaleAndRound(int32_t s, double gain) {
    const double v = s * gain;
    const double low = v > -2147483648.0 ? v : -2147483648.0;
    const double held = low < 2147483647.0 ? low : 2147483647.0;
    return static_cast<int64_t>(RoundHalfEvenInline(held));
}
} // namespace

void AutoGainSwitchOn(int64_t bytesPerSecond) {
    AutoGainFactor = 1.0;
    const int64_t period = bytesPerSecond / 2;
    AutoGainPeriod = period > INT32_MAX   ? INT32_MAX
                     : period < INT32_MIN ? INT32_MIN
                                          : static_cast<int32_t>(period);
    AutoGainCount = 0;
    AutoGainPeak = 0;
    AutoGainQuietRun = 0;
}

void AutoGainDSP(HDSP /*handle*/, HCHANNEL /*channel*/, void *buffer, uint32_t length,
                 void * /*user*/) {
    auto *value = static_cast<unsigned char *>(buffer);
    const uint32_t count = length / 2;
    double gain = AutoGainFactor;
    const int32_t period = AutoGainPeriod;
    int32_t counted = AutoGainCount;
    int32_t peak = AutoGainPeak;
    int32_t quietRun = AutoGainQuietRun;
    for (uint32_t i = 0; i < count; ++i, value += 2) {
        const int32_t s = ReadSample16(value);
        if (s > -QuietLevel && s < QuietLevel) {
            if (quietRun < INT32_MAX)
                ++quietRun;
        } else {
            quietRun = 0;
        }
        const int64_t v = ScaleAndRound(s, gain);
        const int64_t m = v < 0 ? -v : v;
        if (m >= LoudLevel) {
            WriteSample16(value, static_cast<int32_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)));
            gain = gain - m * 0.04 / 20000;
            peak = 0;
            counted = 0;
        } else {
            WriteSample16(value, static_cast<int32_t>(v));
            if (m > peak)
                peak = static_cast<int32_t>(m);
            // Held below the 32-bit limit: with a period that can never be
            // reached (0 or less) the count must not overflow.
            if (counted < INT32_MAX)
                ++counted;
            if (counted == period) {
                // After a quiet stretch longer than a period the gain eases
                // back toward 1; otherwise the period's peak sets the boost,
                // and a period whose values all scaled to 0 leaves it alone.
                if (quietRun > period)
                    gain = gain + (1.0 - gain) * 0.2;
                else if (peak != 0)
                    gain = gain + 400.0 / peak;
                peak = 0;
                counted = 0;
            }
        }
    }
    AutoGainFactor = gain;
    AutoGainCount = counted;
    AutoGainPeak = peak;
    AutoGainQuietRun = quietRun;
}
