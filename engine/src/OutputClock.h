// Bookkeeping of an output: counts the blocks, keeps the longest, and (for an
// output that hands blocks to a sound server) estimates underruns against the
// wall clock.
//
// The server plays frames at the output rate from the end of the first block
// on; a block that is finished later than the moment everything delivered
// before it has been played came too late. After such a block the reckoning
// starts again from it. Output thread only; the results go to outputStats().
#pragma once

#include "OutputFormat.h"

#include <cstddef>
#include <cstdint>

namespace engine {

class OutputClock {
public:
    // reckonUnderruns false: blocks are only counted and timed.
    OutputClock(const OutputFormat &format, bool reckonUnderruns)
        : format_(format), reckonUnderruns_(reckonUnderruns) {}

    // A block of frames was rendered between begin and end (steadyNowNs).
    void account(size_t frames, int64_t begin, int64_t end);
    // The output rested (wrote nothing on purpose): the next block starts
    // the reckoning afresh.
    void restart() { delivered_ = 0; }

private:
    const OutputFormat format_;
    const bool reckonUnderruns_;
    uint64_t delivered_ = 0;
    int64_t playStartNs_ = 0;
};

} // namespace engine
