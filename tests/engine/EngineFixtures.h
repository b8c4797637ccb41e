// Fixtures for the engine tests: files written by the test, DSP procedures
// that record what they see.
#pragma once

#include "SoundFiles.h"
#include "TempDir.h"
#include "audio_engine.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace engtest {

using testsupport::TempDir;
using testsupport::WriteWav16;

// Deterministic noise over the whole 16-bit range, plus a tone.
std::vector<int16_t> noise(size_t frames, int channels, uint32_t seed);

// Reads a decoding channel to its end in pieces of chunkBytes.
std::vector<int16_t> readAll(HCHANNEL channel, uint32_t chunkBytes);

// Waits until cond holds, looking every step; false once limit has passed.
template <typename F>
bool eventually(F cond, std::chrono::milliseconds limit = std::chrono::seconds(10),
                std::chrono::milliseconds step = std::chrono::milliseconds(2)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

// Frees the device (if any) when the test ends, whatever happened.
struct DeviceGuard {
    ~DeviceGuard() { BASS_Free(); }
};

// DSP procedures. user points at the named struct.
struct CallCounter {
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<bool> inside{false};
    std::atomic<int> sleepMicros{0};
};
void countingDsp(HDSP, HCHANNEL, void *buffer, uint32_t length, void *user);

// Halves every sample (truncating toward zero).
void halvingDsp(HDSP, HCHANNEL, void *buffer, uint32_t length, void *user);

} // namespace engtest
