// Bookkeeping of an output that hands blocks to a sound server: counts the
// blocks and estimates underruns against the wall clock.
//
// The server plays 44100 frames a second from the end of the first block on;
// a block that is finished later than the moment everything delivered before
// it has been played came too late. After such a block the reckoning starts
// again from it. Output thread only; the results go to outputStats().
#pragma once

#include "CpuMeter.h" // steadyNowNs

#include <cstddef>
#include <cstdint>

namespace engine {

class OutputClock {
public:
    // A block of frames was rendered between begin and end (steadyNowNs).
    void account(size_t frames, int64_t begin, int64_t end);
    // The output rested (wrote nothing on purpose): the next block starts
    // the reckoning afresh.
    void restart() { delivered_ = 0; }

private:
    uint64_t delivered_ = 0;
    int64_t playStartNs_ = 0;
};

} // namespace engine
