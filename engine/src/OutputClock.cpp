/*
 * Counts and times each rendered block in the shared output statistics. With underrun reckoning
 * on, it compares the play time of the frames delivered so far with the wall time since the first
 * block ended, to count late blocks and record the smallest slack.
 */
#include "OutputClock.h"

#include "OutputStats.h"

namespace engine {

void OutputClock::account(size_t frames, int64_t begin, int64_t end) {
    OutputStats &stats = outputStats();
    stats.blocks.fetch_add(1, std::memory_order_relaxed);
    if (end - begin > stats.maxBlockNs.load(std::memory_order_relaxed))
        stats.maxBlockNs.store(end - begin, std::memory_order_relaxed);
    if (!reckonUnderruns_)
        return;
    if (delivered_ == 0) {
        playStartNs_ = end;
    } else {
        const int64_t queuedNs = format_.nsFor(delivered_);
        const int64_t slackNs = queuedNs - (end - playStartNs_);
        if (slackNs < 0) {
            stats.underruns.fetch_add(1, std::memory_order_relaxed);
            // Restarts the reckoning at the late block, so that its slack becomes zero.
            playStartNs_ = end - queuedNs;
        }
        const int32_t slackUs = static_cast<int32_t>(slackNs / 1000);
        if (slackUs < stats.minSlackUs.load(std::memory_order_relaxed))
            stats.minSlackUs.store(slackUs, std::memory_order_relaxed);
    }
    delivered_ += frames;
}

} // namespace engine
