// The levels of what the output thread hands to the device, passed to the
// window side without a lock, without allocation and without either side
// waiting for the other.
//
// The output thread measures every block (peak, sum of squares, samples at
// the saturation limit) and publishes one record per block into a ring of
// kSlots records. A record carries the running totals up to its block and the
// block's own peak, under a sequence number that tells a reader whether the
// record was rewritten while it read. The reader takes differences of the
// totals, so frames, sums and clipped samples are exact over any interval;
// only the peak of blocks more than kSlots - 1 blocks back is lost when the
// reader falls that far behind (about 1.4 seconds of 1024-frame blocks).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace engine {

struct LevelTotals {
    uint64_t frames = 0;
    uint64_t sumSquares = 0;
    uint64_t clipped = 0; // samples equal to -32768 or 32767
    uint32_t peak = 0;    // largest magnitude, 0..32768
};

// The levels of count samples: adds their squares and clipped samples to
// totals and raises its peak to theirs (frames are left to the caller). Runs
// the fastest of levelKernels() that the processor supports.
void measureLevels(const int16_t *samples, size_t count, LevelTotals &totals);

// The implementations of measureLevels, slowest first, all with the same
// results; usable tells whether this processor can run one.
struct LevelKernel {
    using Function = void (*)(const int16_t *samples, size_t count, LevelTotals &totals);
    const char *name;
    Function measure;
    bool usable;
};
const LevelKernel *levelKernels(size_t &count);

class OutputLevels {
public:
    static constexpr uint32_t kSlots = 64;

    // Output thread only: frames interleaved stereo frames of the block.
    void measure(const int16_t *stereo, size_t frames) {
        block_.frames += frames;
        measureLevels(stereo, frames * 2, block_);
    }
    // Ends the block measured so far and publishes it.
    void publish();

    // Window side, one caller at a time: what was published since the last
    // call (or since skipToNow).
    LevelTotals collect();
    // Window side: the next collect starts from here.
    void skipToNow();

private:
    struct Slot {
        std::atomic<uint64_t> sequence{0}; // block number + 1 when complete, 0 while written
        std::atomic<uint64_t> frames{0};
        std::atomic<uint64_t> sumSquares{0};
        std::atomic<uint64_t> clipped{0};
        std::atomic<uint32_t> peak{0};
    };
    struct Snapshot {
        uint64_t frames, sumSquares, clipped;
        uint32_t peak;
    };
    bool read(uint64_t block, Snapshot &out) const;

    Slot slots_[kSlots];
    std::atomic<uint64_t> published_{0}; // blocks published so far

    // Output thread.
    LevelTotals block_;
    LevelTotals running_;

    // Reader.
    uint64_t collected_ = 0; // blocks collected so far
    LevelTotals collectedTotals_;
};

} // namespace engine
