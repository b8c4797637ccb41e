#include "OutputLevels.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace engine {

namespace {

// The clipped samples are counted in a second pass, only over blocks whose
// peak reached the limit: the first pass then needs no compare per sample.
uint64_t countClipped(const int16_t *samples, size_t count) {
    uint64_t clipped = 0;
    for (size_t i = 0; i < count; ++i)
        clipped += (samples[i] == 32767) | (samples[i] == -32768);
    return clipped;
}

void addLevels(const int16_t *samples, size_t count, int32_t high, int32_t low, uint64_t sumSquares,
               LevelTotals &totals) {
    const uint32_t peak = static_cast<uint32_t>(std::max(high, -low));
    totals.sumSquares += sumSquares;
    if (high == 32767 || low == -32768)
        totals.clipped += countClipped(samples, count);
    totals.peak = std::max(totals.peak, peak);
}

// The samples from first on, one at a time (the tail the vectors leave).
void scalarPart(const int16_t *samples, size_t first, size_t count, int32_t &high, int32_t &low,
                uint64_t &sumSquares) {
    for (size_t i = first; i < count; ++i) {
        const int32_t s = samples[i];
        high = std::max(high, s);
        low = std::min(low, s);
        sumSquares += static_cast<uint32_t>(s * s);
    }
}

#if defined(__x86_64__)
// Eight or sixteen samples per step: the largest and smallest sample, and the
// squares summed in pairs (madd). A pair sums to at most 2 x 32768^2 = 2^31,
// exact when read as unsigned; it is widened to 64 bits before it is added.
__attribute__((target("avx2"))) void measureAvx2(const int16_t *samples, size_t count,
                                                 LevelTotals &totals) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i high = zero, low = zero, sumsEven = zero, sumsOdd = zero;
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(samples + i));
        high = _mm256_max_epi16(high, v);
        low = _mm256_min_epi16(low, v);
        const __m256i pairs = _mm256_madd_epi16(v, v);
        sumsEven = _mm256_add_epi64(sumsEven, _mm256_unpacklo_epi32(pairs, zero));
        sumsOdd = _mm256_add_epi64(sumsOdd, _mm256_unpackhi_epi32(pairs, zero));
    }
    alignas(32) int16_t highs[16], lows[16];
    alignas(32) uint64_t even[4], odd[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(highs), high);
    _mm256_store_si256(reinterpret_cast<__m256i *>(lows), low);
    _mm256_store_si256(reinterpret_cast<__m256i *>(even), sumsEven);
    _mm256_store_si256(reinterpret_cast<__m256i *>(odd), sumsOdd);
    int32_t h = 0, l = 0;
    for (int k = 0; k < 16; ++k) {
        h = std::max<int32_t>(h, highs[k]);
        l = std::min<int32_t>(l, lows[k]);
    }
    uint64_t sum = 0;
    for (int k = 0; k < 4; ++k)
        sum += even[k] + odd[k];
    scalarPart(samples, i, count, h, l, sum);
    addLevels(samples, count, h, l, sum, totals);
}

void measureSse2(const int16_t *samples, size_t count, LevelTotals &totals) {
    const __m128i zero = _mm_setzero_si128();
    __m128i high = zero, low = zero, sumsEven = zero, sumsOdd = zero;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(samples + i));
        high = _mm_max_epi16(high, v);
        low = _mm_min_epi16(low, v);
        const __m128i pairs = _mm_madd_epi16(v, v);
        sumsEven = _mm_add_epi64(sumsEven, _mm_unpacklo_epi32(pairs, zero));
        sumsOdd = _mm_add_epi64(sumsOdd, _mm_unpackhi_epi32(pairs, zero));
    }
    alignas(16) int16_t highs[8], lows[8];
    alignas(16) uint64_t even[2], odd[2];
    _mm_store_si128(reinterpret_cast<__m128i *>(highs), high);
    _mm_store_si128(reinterpret_cast<__m128i *>(lows), low);
    _mm_store_si128(reinterpret_cast<__m128i *>(even), sumsEven);
    _mm_store_si128(reinterpret_cast<__m128i *>(odd), sumsOdd);
    int32_t h = 0, l = 0;
    for (int k = 0; k < 8; ++k) {
        h = std::max<int32_t>(h, highs[k]);
        l = std::min<int32_t>(l, lows[k]);
    }
    uint64_t sum = even[0] + even[1] + odd[0] + odd[1];
    scalarPart(samples, i, count, h, l, sum);
    addLevels(samples, count, h, l, sum, totals);
}
#endif

void measurePortable(const int16_t *samples, size_t count, LevelTotals &totals) {
    int32_t high = 0, low = 0;
    uint64_t sum = 0;
    scalarPart(samples, 0, count, high, low, sum);
    addLevels(samples, count, high, low, sum, totals);
}

} // namespace

namespace {
bool avx2Supported() {
#if defined(__x86_64__)
    __builtin_cpu_init(); // may run before the constructor that does it
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}
} // namespace

const LevelKernel *levelKernels(size_t &count) {
    static const LevelKernel kernels[] = {
        {"portable", measurePortable, true},
#if defined(__x86_64__)
        {"sse2", measureSse2, true},
        {"avx2", measureAvx2, avx2Supported()},
#endif
    };
    count = sizeof kernels / sizeof kernels[0];
    return kernels;
}

namespace {
LevelKernel::Function fastestKernel() {
    size_t count = 0;
    const LevelKernel *kernels = levelKernels(count);
    LevelKernel::Function best = kernels[0].measure;
    for (size_t k = 0; k < count; ++k)
        if (kernels[k].usable)
            best = kernels[k].measure;
    return best;
}
// Chosen while the library loads, before any output thread exists.
const LevelKernel::Function theKernel = fastestKernel();
} // namespace

void measureLevels(const int16_t *samples, size_t count, LevelTotals &totals) {
    theKernel(samples, count, totals);
}

void OutputLevels::publish() {
    running_.frames += block_.frames;
    running_.sumSquares += block_.sumSquares;
    running_.clipped += block_.clipped;
    const uint64_t block = published_.load(std::memory_order_relaxed);
    Slot &slot = slots_[block % kSlots];
    // Release stores: a reader that sees any new value also sees the
    // sequence number cleared before it, and so rejects what it read.
    slot.sequence.store(0, std::memory_order_relaxed);
    slot.frames.store(running_.frames, std::memory_order_release);
    slot.sumSquares.store(running_.sumSquares, std::memory_order_release);
    slot.clipped.store(running_.clipped, std::memory_order_release);
    slot.peak.store(block_.peak, std::memory_order_release);
    slot.sequence.store(block + 1, std::memory_order_release);
    published_.store(block + 1, std::memory_order_release);
    block_ = LevelTotals{};
}

bool OutputLevels::read(uint64_t block, Snapshot &out) const {
    const Slot &slot = slots_[block % kSlots];
    if (slot.sequence.load(std::memory_order_acquire) != block + 1)
        return false;
    // Acquire loads keep the second look at the sequence number after them.
    out.frames = slot.frames.load(std::memory_order_acquire);
    out.sumSquares = slot.sumSquares.load(std::memory_order_acquire);
    out.clipped = slot.clipped.load(std::memory_order_acquire);
    out.peak = slot.peak.load(std::memory_order_acquire);
    return slot.sequence.load(std::memory_order_relaxed) == block + 1;
}

LevelTotals OutputLevels::collect() {
    LevelTotals result;
    for (;;) {
        const uint64_t published = published_.load(std::memory_order_acquire);
        if (published == collected_)
            return result;
        Snapshot last{};
        if (!read(published - 1, last))
            continue; // rewritten while read: the writer is far ahead, look again
        // The peaks of the blocks still in the ring; older ones are gone.
        const uint64_t first = std::max(collected_, published > kSlots - 1 ? published - (kSlots - 1) : 0);
        uint32_t peak = last.peak;
        for (uint64_t b = first; b + 1 < published; ++b) {
            Snapshot s{};
            if (read(b, s))
                peak = std::max(peak, s.peak);
        }
        result.frames = last.frames - collectedTotals_.frames;
        result.sumSquares = last.sumSquares - collectedTotals_.sumSquares;
        result.clipped = last.clipped - collectedTotals_.clipped;
        result.peak = peak;
        collected_ = published;
        collectedTotals_.frames = last.frames;
        collectedTotals_.sumSquares = last.sumSquares;
        collectedTotals_.clipped = last.clipped;
        return result;
    }
}

void OutputLevels::skipToNow() { collect(); }

} // namespace engine
