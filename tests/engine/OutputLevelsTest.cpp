// The output levels on their own: every measuring kernel against a plain
// reference, and the hand-over from the output thread to the window side.
#include "OutputLevels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using engine::LevelKernel;
using engine::LevelTotals;
using engine::OutputLevels;

namespace {

// Plain per-sample loop that each kernel must match. It squares the sample in 64 bits and counts
// samples at either int16 limit as clipped. The peak is the largest absolute value, so -32768
// gives 32768. It never touches frames.
LevelTotals reference(const std::vector<int16_t> &samples) {
    LevelTotals t;
    for (int16_t s : samples) {
        const int64_t v = s;
        t.sumSquares += static_cast<uint64_t>(v * v);
        t.clipped += (s == 32767 || s == -32768) ? 1 : 0;
        t.peak = std::max(t.peak, static_cast<uint32_t>(std::llabs(v)));
    }
    return t;
}

// Deterministic generator: each seed gives the same sequence. The state's top 16 bits (0 to 65535)
// taken modulo scale give values from 0 to scale - 1, never negative. So scale 3 yields only 0, 1
// and 2.
std::vector<int16_t> randomSamples(size_t count, uint32_t seed, int32_t scale) {
    std::vector<int16_t> v(count);
    for (int16_t &s : v) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) % scale);
    }
    return v;
}

struct KernelCase {
    const char *name;
    std::vector<int16_t> samples;
};

// Lengths vary (0, 1, 17, 1031, 2047, 2048, 2050) so kernels are checked on whole vectors, on
// tails and on inputs shorter than one vector.
std::vector<KernelCase> kernelCases() {
    std::vector<KernelCase> cases = {
        {"empty", {}},
        {"one negative", {-5}},
        {"silence", std::vector<int16_t>(2048, 0)},
        // Pairs of -32768 square to 2^31: the most a pair can sum to.
        {"all at the negative limit", std::vector<int16_t>(2048, -32768)},
        {"all at the positive limit", std::vector<int16_t>(2050, 32767)},
        {"random, odd length", randomSamples(2047, 7, 30000)},
        {"random, one vector and a tail", randomSamples(17, 8, 30000)},
        {"random, quiet", randomSamples(2048, 9, 3)},
    };
    // The random base stays below 20000, so the four planted values are the only clipped samples:
    // the reference counts 4, with a peak of 32768.
    std::vector<int16_t> limits = randomSamples(1031, 10, 20000);
    limits[0] = -32768;
    limits[15] = 32767;
    limits[16] = -32768; // where one vector ends and the next begins
    limits[1030] = 32767; // in the tail
    cases.push_back({"limits in the first vector, at a seam and in the tail", limits});
    // 32766 and -32767 sit one short of each limit: the reference counts no clipped samples and
    // gives a peak of 32767.
    std::vector<int16_t> nearly(2048, 32766);
    nearly[100] = -32767;
    cases.push_back({"one short of the limits", nearly});
    return cases;
}

TEST(OutputLevels, EveryKernelMeasuresLikeThePlainLoop) {
    size_t count = 0;
    const LevelKernel *kernels = engine::levelKernels(count);
    ASSERT_GE(count, 1u);
    for (const KernelCase &c : kernelCases()) {
        const LevelTotals want = reference(c.samples);
        for (size_t k = 0; k < count; ++k) {
            // Kernels marked unusable (not runnable here) are skipped. The dispatching entry point
            // is checked after the loop, for every case.
            if (!kernels[k].usable)
                continue;
            SCOPED_TRACE(std::string(c.name) + ", kernel " + kernels[k].name);
            LevelTotals got;
            got.peak = 3; // a peak already there stays unless it is beaten
            kernels[k].measure(c.samples.data(), c.samples.size(), got);
            EXPECT_EQ(got.sumSquares, want.sumSquares);
            EXPECT_EQ(got.clipped, want.clipped);
            EXPECT_EQ(got.peak, std::max<uint32_t>(want.peak, 3));
            // Kernels only add up samples; frames stay untouched here.
            EXPECT_EQ(got.frames, 0u);
        }
        LevelTotals viaDispatch;
        engine::measureLevels(c.samples.data(), c.samples.size(), viaDispatch);
        EXPECT_EQ(viaDispatch.sumSquares, want.sumSquares) << c.name;
    }
}

// measure adds into an open block, publish hands that block over, and collect returns everything
// published since the previous collect.
TEST(OutputLevels, CollectGivesWhatWasPublishedSinceTheLastCollect) {
    OutputLevels levels;
    EXPECT_EQ(levels.collect().frames, 0u);

    // Two interleaved samples per frame: measure(data, 100) reads 200 samples and counts 100
    // frames.
    const std::vector<int16_t> quiet(2 * 100, 10);
    std::vector<int16_t> loud(2 * 100, -300);
    loud[7] = 32767;
    levels.measure(quiet.data(), 100);
    levels.publish();
    levels.measure(loud.data(), 100);
    levels.measure(quiet.data(), 100); // two pieces of one block
    levels.publish();

    LevelTotals t = levels.collect();
    EXPECT_EQ(t.frames, 300u);
    EXPECT_EQ(t.peak, 32767u);
    EXPECT_EQ(t.clipped, 1u);
    // Two quiet blocks give 400 samples of 10² each. The loud block holds 199 samples of (-300)²
    // and one 32767², which is also the peak and the single clipped sample.
    EXPECT_EQ(t.sumSquares, 400u * 100 + 199u * 300 * 300 + 32767ull * 32767);

    // Collect empties what it returned, so a second collect with nothing new published gives
    // zeros.
    t = levels.collect();
    EXPECT_EQ(t.frames, 0u);
    EXPECT_EQ(t.peak, 0u);

    levels.measure(quiet.data(), 100);
    levels.publish();
    // skipToNow drops blocks published but not yet collected.
    levels.skipToNow();
    EXPECT_EQ(levels.collect().frames, 0u);
}

// Publishes 3 * kSlots blocks with no collect, more than the ring holds. Sums must still be exact,
// but a peak older than the ring is lost.
TEST(OutputLevels, AReaderFarBehindKeepsExactSumsAndTheRecentPeak) {
    OutputLevels levels;
    std::vector<int16_t> block(2 * 64, 100);
    block[0] = 30000; // only in the first block
    levels.measure(block.data(), 64);
    levels.publish();
    block[0] = 100;
    const uint32_t blocks = 3 * OutputLevels::kSlots;
    for (uint32_t b = 1; b < blocks; ++b) {
        // The -2000 goes in five blocks before the last, so it falls inside the ring.
        block[1] = static_cast<int16_t>(b == blocks - 5 ? -2000 : 100);
        levels.measure(block.data(), 64);
        levels.publish();
    }
    const LevelTotals t = levels.collect();
    EXPECT_EQ(t.frames, 64ull * blocks);
    // Each block has 128 samples of 100² each. Two of them are replaced: 30000 in the first block
    // and -2000 in the late one.
    EXPECT_EQ(t.sumSquares, 10000ull * (128 * blocks - 2) + 30000ull * 30000 + 2000ull * 2000);
    // The first block's peak has left the ring; the recent one is there.
    EXPECT_EQ(t.peak, 2000u);
}

// The writer never waits: whatever the reader collects while the writer
// publishes adds up to exactly what was published.
TEST(OutputLevels, CollectingWhilePublishingLosesAndRepeatsNothing) {
    OutputLevels levels;
    constexpr uint32_t kBlocks = 200000;
    std::atomic<bool> done{false};
    std::atomic<uint64_t> collects{0};
    std::thread writer([&] {
        std::vector<int16_t> block(2 * 4);
        for (uint32_t b = 0; b < kBlocks; ++b) {
            // Halfway, whatever the scheduler does: the reader collects
            // (twice) with blocks published before and after.
            if (b == kBlocks / 2) {
                // Waits for two more collects so the reader surely runs between blocks published
                // before and after this point.
                const uint64_t seen = collects.load();
                while (collects.load() < seen + 2)
                    std::this_thread::yield();
            }
            std::fill(block.begin(), block.end(), static_cast<int16_t>(b % 7));
            // Block 0 and every 1000th block after it carry one 32767: kBlocks / 1000 = 200
            // clipped in total.
            block[3] = static_cast<int16_t>(b % 1000 == 0 ? 32767 : 1);
            levels.measure(block.data(), 4);
            levels.publish();
        }
        done = true;
    });
    uint64_t frames = 0, clipped = 0, sumSquares = 0;
    while (!done.load()) {
        const LevelTotals t = levels.collect();
        frames += t.frames;
        clipped += t.clipped;
        sumSquares += t.sumSquares;
        collects.fetch_add(1);
    }
    writer.join();
    // Blocks published after the loop's last collect are taken here. Without this the totals would
    // fall short.
    const LevelTotals rest = levels.collect();
    frames += rest.frames;
    clipped += rest.clipped;
    sumSquares += rest.sumSquares;

    uint64_t wantSquares = 0;
    for (uint32_t b = 0; b < kBlocks; ++b) {
        const uint64_t v = b % 7;
        const uint64_t fourth = b % 1000 == 0 ? 32767 : 1;
        // Seven samples of b % 7 and the fourth sample of the first frame, overwritten.
        wantSquares += 7 * v * v + fourth * fourth;
    }
    EXPECT_EQ(frames, 4ull * kBlocks);
    EXPECT_EQ(clipped, kBlocks / 1000);
    EXPECT_EQ(sumSquares, wantSquares);
    // More than one collect proves collecting overlapped publishing.
    EXPECT_GT(collects.load(), 1u);
}

} // namespace
