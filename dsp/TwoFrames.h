// Two stereo frames in one 256-bit AVX register (left, right, left, right),
// for stages whose frames do not depend on the frame just before: each lane
// follows the same operations, in the same order, as the pair (StereoPair.h)
// and the one-channel formula do, so the results are the same bits.
//
// AVX is not part of every x86-64: a stage calls its two-frame loop (a
// function marked TWO_FRAMES_AVX, built for AVX alone) only when
// TwoFramesSupported is true, which the processor decides once when the
// program loads (and the stage's TwoFramesAtOnceAllowed()); elsewhere it runs
// its pair loop. The automatic gain uses the same switch for its runs of
// values.
#pragma once

#include <cstdint>

#include "DspBasics.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define TWO_FRAMES 1
#define TWO_FRAMES_AVX __attribute__((target("avx")))
#include <immintrin.h>

namespace twoframes {
inline bool AvxSupported() {
    __builtin_cpu_init(); // may run before the constructor that does it
    return __builtin_cpu_supports("avx") != 0;
}
} // namespace twoframes

// Whether this processor (and its operating system) runs AVX.
inline const bool TwoFramesSupported = twoframes::AvxSupported();

// Two ring entries from entry on.
TWO_FRAMES_AVX inline __m256d LoadTwoEntries(const TStereoValue *entry) {
    return _mm256_loadu_pd(&entry->left);
}

TWO_FRAMES_AVX inline void StoreTwoEntries(TStereoValue *entry, __m256d x) {
    _mm256_storeu_pd(&entry->left, x);
}

TWO_FRAMES_AVX inline __m256d SplatFour(double x) { return _mm256_set1_pd(x); }

// ClampPair on both frames: maxpd is "x > l ? x : l", minpd "x < h ? x : h".
TWO_FRAMES_AVX inline __m256d ClampTwoFrames(__m256d x) {
    return _mm256_min_pd(_mm256_max_pd(x, _mm256_set1_pd(-32768.0)), _mm256_set1_pd(32767.0));
}

// The four 16-bit samples of two frames (little-endian, as on every x86-64).
TWO_FRAMES_AVX inline __m256d ReadTwoFrames(const unsigned char *frames) {
    const __m128i words = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(frames));
    const __m128i whole = _mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16);
    return _mm256_cvtepi32_pd(whole);
}

// Writes two frames whose samples lie within -32768..32767, truncated toward
// zero (WriteFramePair twice).
TWO_FRAMES_AVX inline void WriteTwoFrames(unsigned char *frames, __m256d x) {
    const __m128i whole = _mm256_cvttpd_epi32(x);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(frames), _mm_packs_epi32(whole, whole));
}
#else
#define TWO_FRAMES 0
inline const bool TwoFramesSupported = false;
#endif
