/*
 * Keeps the output counters in one function-local instance, along with the two device requests
 * that the diagnostics interface sets. The C entry points copy the counters out and store a
 * request only when it is in range.
 */
#include "OutputStats.h"

#include "engine_diagnostics.h"

namespace engine {

namespace {
std::atomic<uint32_t> gDeviceFrames{0};
std::atomic<uint32_t> gServerBufferMs{0};
} // namespace

OutputStats &outputStats() {
    static OutputStats stats;
    return stats;
}

uint32_t requestedDeviceFrames() { return gDeviceFrames.load(); }
uint32_t requestedServerBufferMs() { return gServerBufferMs.load(); }

} // namespace engine

extern "C" void EQ_GetOutputStats(EQ_OUTPUT_STATS *stats) {
    if (!stats)
        return;
    engine::OutputStats &s = engine::outputStats();
    // Each counter is loaded on its own, so the copy may mix values from different moments.
    stats->deviceFrames = s.deviceFrames.load();
    stats->blocks = s.blocks.load();
    stats->underruns = s.underruns.load();
    stats->minSlackUs = s.minSlackUs.load();
    stats->maxBlockNs = s.maxBlockNs.load();
    stats->serverBufferMs = s.serverBufferMs.load();
    stats->serverUnderruns = s.serverUnderruns.load();
    stats->serverLosses = s.serverLosses.load();
    stats->reconnections = s.reconnections.load();
    stats->serverAway = s.serverAway.load();
}

extern "C" void EQ_SetDeviceFrames(uint32_t frames) {
    // Values from 1 to 63, or above 8192, are ignored and the last request stays in force.
    if (frames == 0 || (frames >= 64 && frames <= 8192))
        engine::gDeviceFrames.store(frames);
}

extern "C" void EQ_SetServerBufferMs(uint32_t ms) {
    if (ms <= 2000)
        engine::gServerBufferMs.store(ms);
}
