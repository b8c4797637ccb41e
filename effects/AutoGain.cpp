// The automatic gain over the 16-bit values of a buffer, left and right alike.
#include "AutoGain.h"

#include <cstdlib>

#include "DspBasics.h"
#include "RoundHalfEven.h"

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

void AutoGain::prepare(uint32_t rate) {
    // One second of the source in 16-bit values: both channels of rate frames.
    const int64_t period = static_cast<int64_t>(rate) * 2;
    AutoGainPeriod = period > INT32_MAX ? INT32_MAX : static_cast<int32_t>(period);
    reset();
}

void AutoGain::reset() {
    AutoGainFactor = 1.0;
    AutoGainCount = 0;
    AutoGainPeak = 0;
    AutoGainQuietRun = 0;
}

void AutoGain::process(DspBlock block) {
    unsigned char *value = block.bytes;
    const uint32_t count = block.length / 2;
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
