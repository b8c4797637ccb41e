// The automatic gain over the 16-bit values of a buffer, left and right alike.
#include "AutoGain.h"

#include <algorithm>
#include <cstdlib>

#include "DspBasics.h"
#include "RoundHalfEven.h"
#include "StereoPair.h"
#include "TwoFrames.h"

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

namespace {

// The gain's state while a block runs, in locals: the block's bytes may alias
// the stage's members.
struct GainState {
    double gain;
    int32_t period;
    int32_t counted;
    int32_t peak;
    int32_t quietRun;
};

// One 16-bit value through the automatic gain.
inline __attribute__((always_inline)) void StepOne(unsigned char *value, GainState &g) {
    const int32_t s = ReadSample16(value);
    if (s > -QuietLevel && s < QuietLevel) {
        if (g.quietRun < INT32_MAX)
            ++g.quietRun;
    } else {
        g.quietRun = 0;
    }
    const int64_t v = ScaleAndRound(s, g.gain);
    const int64_t m = v < 0 ? -v : v;
    if (m >= LoudLevel) {
        WriteSample16(value, static_cast<int32_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)));
        g.gain = g.gain - m * 0.04 / 20000;
        g.peak = 0;
        g.counted = 0;
    } else {
        WriteSample16(value, static_cast<int32_t>(v));
        if (m > g.peak)
            g.peak = static_cast<int32_t>(m);
        // Held below the 32-bit limit: with a period that can never be
        // reached (0 or less) the count must not overflow.
        if (g.counted < INT32_MAX)
            ++g.counted;
        if (g.counted == g.period) {
            // After a quiet stretch longer than a period the gain eases
            // back toward 1; otherwise the period's peak sets the boost,
            // and a period whose values all scaled to 0 leaves it alone.
            if (g.quietRun > g.period)
                g.gain = g.gain + (1.0 - g.gain) * 0.2;
            else if (g.peak != 0)
                g.gain = g.gain + 400.0 / g.peak;
            g.peak = 0;
            g.counted = 0;
        }
    }
}

#if STEREO_PAIR_SSE2
constexpr uint32_t PlainRunValues = 8;

// Four values (as 32-bit lanes) through ScaleAndRound with SSE2: the product
// held to the 32-bit range (maxpd and minpd are its comparisons, NaN
// included), then rounded; the results as doubles in two pairs.
void ScaleAndRoundFour(__m128i s, __m128d gain, __m128d &first, __m128d &second) {
    const __m128d low = _mm_set1_pd(-2147483648.0), high = _mm_set1_pd(2147483647.0);
    const __m128d shifter = _mm_set1_pd(RoundingShifter);
    first = _mm_mul_pd(_mm_cvtepi32_pd(s), gain);
    second = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(s, _MM_SHUFFLE(3, 2, 3, 2))), gain);
    first = _mm_sub_pd(_mm_add_pd(_mm_min_pd(_mm_max_pd(first, low), high), shifter), shifter);
    second = _mm_sub_pd(_mm_add_pd(_mm_min_pd(_mm_max_pd(second, low), high), shifter), shifter);
}

// One bit per lane of four 32-bit values: set for a quiet one.
inline __attribute__((always_inline)) unsigned QuietBits(__m128i s) {
    const __m128i quiet = _mm_and_si128(_mm_cmpgt_epi32(s, _mm_set1_epi32(-QuietLevel)),
                                        _mm_cmplt_epi32(s, _mm_set1_epi32(QuietLevel)));
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(quiet)));
}

// Whether the period ends among the next PlainRunValues values: the period is
// one of the counts they reach (each held to the 32-bit limit).
inline __attribute__((always_inline)) bool PeriodEndsAmong(const GainState &g) {
    const int64_t firstCount = std::min<int64_t>(int64_t{g.counted} + 1, INT32_MAX);
    const int64_t lastCount = std::min<int64_t>(int64_t{g.counted} + PlainRunValues, INT32_MAX);
    return g.period >= firstCount && g.period <= lastCount;
}

// The counters after a plain run of the values s0 then s1 (as 32-bit lanes).
// The quiet run goes on by one per quiet value (held at the limit), or back
// to the quiet values after the last loud-enough one.
inline __attribute__((always_inline)) void CountPlainRun(GainState &g, __m128i s0, __m128i s1) {
    const unsigned notQuiet = ~(QuietBits(s0) | QuietBits(s1) << 4) & 0xFF;
    if (notQuiet == 0)
        g.quietRun = static_cast<int32_t>(
            std::min<int64_t>(int64_t{g.quietRun} + PlainRunValues, INT32_MAX));
    else
        g.quietRun = __builtin_clz(notQuiet) - (32 - static_cast<int>(PlainRunValues));
    g.counted =
        static_cast<int32_t>(std::min<int64_t>(int64_t{g.counted} + PlainRunValues, INT32_MAX));
}

// PlainRunValues values at once, as StepOne would take them one after the
// other, when all that moves is the counters and the peak: the period does
// not end among them and every value scales below the loud level, so the
// gain stays. Otherwise returns false and changes nothing. The peak found is
// raised in peaks (whole numbers below the loud level as doubles), which the
// caller folds into the state's peak before the next StepOne.
bool PlainRun(unsigned char *values, GainState &g, __m128d &peaks) {
    if (PeriodEndsAmong(g))
        return false;
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i *>(values));
    // Each value in the upper half of a 32-bit lane, shifted down with its sign.
    const __m128i s0 = _mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16);
    const __m128i s1 = _mm_srai_epi32(_mm_unpackhi_epi16(words, words), 16);
    const __m128d gain = _mm_set1_pd(g.gain);
    __m128d v0, v1, v2, v3;
    ScaleAndRoundFour(s0, gain, v0, v1);
    ScaleAndRoundFour(s1, gain, v2, v3);
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d m0 = _mm_andnot_pd(sign, v0), m1 = _mm_andnot_pd(sign, v1);
    const __m128d m2 = _mm_andnot_pd(sign, v2), m3 = _mm_andnot_pd(sign, v3);
    const __m128d largest = _mm_max_pd(_mm_max_pd(m0, m1), _mm_max_pd(m2, m3));
    if (_mm_movemask_pd(_mm_cmpge_pd(largest, _mm_set1_pd(static_cast<double>(LoudLevel)))) != 0)
        return false;
    // Below the loud level: the packing's saturation leaves them as they are.
    const __m128i first = _mm_unpacklo_epi64(_mm_cvttpd_epi32(v0), _mm_cvttpd_epi32(v1));
    const __m128i second = _mm_unpacklo_epi64(_mm_cvttpd_epi32(v2), _mm_cvttpd_epi32(v3));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(values), _mm_packs_epi32(first, second));
    peaks = _mm_max_pd(peaks, largest);
    CountPlainRun(g, s0, s1);
    return true;
}

// The largest of the peaks found by PlainRun, as the state's peak.
void FoldPeaks(GainState &g, __m128d &peaks) {
    const double found = std::max(peaks[0], peaks[1]);
    if (found > g.peak)
        g.peak = static_cast<int32_t>(found);
    peaks = _mm_setzero_pd();
}

// The values one after the other, plain runs eight at a time through Plain
// (PlainRun or PlainRunAvx), the rest through StepOne. Compiled into each
// caller, so that an AVX caller runs AVX code throughout.
template <bool (*Plain)(unsigned char *, GainState &, __m128d &)>
inline __attribute__((always_inline)) void RunValuesWith(unsigned char *value, uint32_t count,
                                                         GainState &g) {
    __m128d peaks = _mm_setzero_pd();
    for (uint32_t i = 0; i < count;) {
        if (count - i >= PlainRunValues && Plain(value, g, peaks)) {
            i += PlainRunValues;
            value += 2 * PlainRunValues;
            continue;
        }
        FoldPeaks(g, peaks);
        StepOne(value, g);
        ++i;
        value += 2;
    }
    FoldPeaks(g, peaks);
}

void RunValues(unsigned char *value, uint32_t count, GainState &g) {
    RunValuesWith<PlainRun>(value, count, g);
}
#endif

#if TWO_FRAMES
// PlainRun with four values to an AVX register.
// The peaks are kept in a pair: no 256-bit value lives across the calls of
// StepOne, which run SSE code.
TWO_FRAMES_AVX bool PlainRunAvx(unsigned char *values, GainState &g, __m128d &peaks) {
    if (PeriodEndsAmong(g))
        return false;
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i *>(values));
    const __m128i s0 = _mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16);
    const __m128i s1 = _mm_srai_epi32(_mm_unpackhi_epi16(words, words), 16);
    const __m256d gain = _mm256_set1_pd(g.gain);
    const __m256d low = _mm256_set1_pd(-2147483648.0), high = _mm256_set1_pd(2147483647.0);
    const __m256d shifter = _mm256_set1_pd(RoundingShifter);
    __m256d v0 = _mm256_mul_pd(_mm256_cvtepi32_pd(s0), gain);
    __m256d v1 = _mm256_mul_pd(_mm256_cvtepi32_pd(s1), gain);
    v0 =
        _mm256_sub_pd(_mm256_add_pd(_mm256_min_pd(_mm256_max_pd(v0, low), high), shifter), shifter);
    v1 =
        _mm256_sub_pd(_mm256_add_pd(_mm256_min_pd(_mm256_max_pd(v1, low), high), shifter), shifter);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d largest = _mm256_max_pd(_mm256_andnot_pd(sign, v0), _mm256_andnot_pd(sign, v1));
    const __m256d loud = _mm256_set1_pd(static_cast<double>(LoudLevel));
    if (_mm256_movemask_pd(_mm256_cmp_pd(largest, loud, _CMP_GE_OQ)) != 0)
        return false;
    const __m128i scaled = _mm_packs_epi32(_mm256_cvttpd_epi32(v0), _mm256_cvttpd_epi32(v1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(values), scaled);
    peaks = _mm_max_pd(
        peaks, _mm_max_pd(_mm256_castpd256_pd128(largest), _mm256_extractf128_pd(largest, 1)));
    CountPlainRun(g, s0, s1);
    return true;
}

// RunValues with AVX.
TWO_FRAMES_AVX void RunValuesAvx(unsigned char *value, uint32_t count, GainState &g) {
    RunValuesWith<PlainRunAvx>(value, count, g);
}
#endif

} // namespace

void AutoGain::process(DspBlock block) {
    unsigned char *value = block.bytes;
    const uint32_t count = block.length / 2;
    GainState g{AutoGainFactor, AutoGainPeriod, AutoGainCount, AutoGainPeak, AutoGainQuietRun};
    // Runs of values that leave the gain as it is go eight at a time; a loud
    // value or a period's end, one at a time.
#if TWO_FRAMES
    if (TwoFramesSupported && TwoFramesAtOnceAllowed()) {
        RunValuesAvx(value, count, g);
    } else
#endif
    {
#if STEREO_PAIR_SSE2
        RunValues(value, count, g);
#else
        for (uint32_t i = 0; i < count; ++i, value += 2)
            StepOne(value, g);
#endif
    }
    AutoGainFactor = g.gain;
    AutoGainCount = g.counted;
    AutoGainPeak = g.peak;
    AutoGainQuietRun = g.quietRun;
}
