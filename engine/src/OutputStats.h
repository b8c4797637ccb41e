// Counters of the output device, written by the output thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace engine {

struct OutputStats {
    std::atomic<uint32_t> deviceFrames{0};
    std::atomic<uint32_t> blocks{0};
    std::atomic<uint32_t> underruns{0};
    std::atomic<int32_t> minSlackUs{0};
    std::atomic<int64_t> maxBlockNs{0};
    std::atomic<uint32_t> serverBufferMs{0};  // the server's buffer now (as it applied it)
    std::atomic<uint32_t> serverUnderruns{0}; // underruns the server reported
    std::atomic<uint32_t> serverLosses{0};    // connections to the server lost
    std::atomic<uint32_t> reconnections{0};   // playing again on a server found after a loss
    std::atomic<uint32_t> serverAway{0};      // 1 while the server is lost

    void reset(uint32_t frames) {
        deviceFrames = frames;
        blocks = 0;
        underruns = 0;
        minSlackUs = INT32_MAX;
        maxBlockNs = 0;
        serverBufferMs = 0;
        serverUnderruns = 0;
        serverLosses = 0;
        reconnections = 0;
        serverAway = 0;
    }
};

OutputStats &outputStats();

// What the next device is asked for (measurement programs may change these
// through the diagnostics interface): frames per block the output renders, and
// the sound server's buffer in milliseconds (0: the output's own choice).
uint32_t requestedDeviceFrames();
uint32_t requestedServerBufferMs();

} // namespace engine
