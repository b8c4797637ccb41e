// A left and right value worked on together: each lane follows exactly the
// same operations, in the same order, as the one-channel formula would, so
// the results are the same bits; the compiler maps a pair to one SSE2
// register where it can.
#pragma once

#include <cstdint>
#include <cstring>

#include "DspBasics.h"
#include "RoundHalfEven.h"

// SSE2 (every x86-64) on a little-endian host: a frame's two samples move
// between the block and a pair in a few instructions; elsewhere one by one.
#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define STEREO_PAIR_SSE2 1
#include <emmintrin.h>
#else
#define STEREO_PAIR_SSE2 0
#endif

typedef double StereoPair __attribute__((vector_size(2 * sizeof(double))));

inline StereoPair LoadPair(const TStereoValue &value) {
    StereoPair pair;
    std::memcpy(&pair, &value, sizeof pair);
    return pair;
}

inline void StorePair(TStereoValue &value, StereoPair pair) {
    std::memcpy(&value, &pair, sizeof pair);
}

inline StereoPair SplatPair(double x) { return StereoPair{x, x}; }

// The 16-bit saturation of ClampSampleInline, lane by lane (NaN goes to the
// lower limit). maxpd(x, l) is "x > l ? x : l" and minpd(x, h) "x < h ? x : h",
// NaN and signed zeros included: the same values in two instructions.
inline StereoPair ClampPair(StereoPair x) {
    const StereoPair lowLimit = SplatPair(-32768.0);
    const StereoPair highLimit = SplatPair(32767.0);
#if STEREO_PAIR_SSE2
    return (StereoPair)_mm_min_pd(_mm_max_pd((__m128d)x, (__m128d)lowLimit), (__m128d)highLimit);
#else
    const StereoPair low = x > lowLimit ? x : lowLimit;
    return low < highLimit ? low : highLimit;
#endif
}

// The left and right 16-bit samples of a frame of a DSP buffer, as doubles.
inline StereoPair ReadFramePair(const unsigned char *frame) {
#if STEREO_PAIR_SSE2
    int32_t bits;
    std::memcpy(&bits, frame, sizeof bits);
    const __m128i words = _mm_cvtsi32_si128(bits);
    // Each sample in the upper half of a 32-bit lane, shifted down with its sign.
    const __m128i whole = _mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16);
    return (StereoPair)_mm_cvtepi32_pd(whole);
#else
    return StereoPair{static_cast<double>(ReadSample16(frame)),
                      static_cast<double>(ReadSample16(frame + 2))};
#endif
}

// Writes both lanes, each already within -32768..32767, to a frame as
// static_cast<int32_t> and WriteSample16 would: truncated toward zero.
inline void WriteFramePair(unsigned char *frame, StereoPair x) {
#if STEREO_PAIR_SSE2
    const __m128i whole = _mm_cvttpd_epi32((__m128d)x);
    // Values within the 16-bit range pass the packing's saturation unchanged.
    const int32_t bits = _mm_cvtsi128_si32(_mm_packs_epi32(whole, whole));
    std::memcpy(frame, &bits, sizeof bits);
#else
    WriteSample16(frame, static_cast<int32_t>(x[0]));
    WriteSample16(frame + 2, static_cast<int32_t>(x[1]));
#endif
}

// RoundHalfEvenInline, lane by lane.
inline StereoPair RoundHalfEvenPair(StereoPair x) {
    const StereoPair shifter = SplatPair(RoundingShifter);
    return (x + shifter) - shifter;
}

static_assert(sizeof(TStereoValue) == sizeof(StereoPair), "a stereo value is two doubles");
