// Fixtures for the engine tests: files written by the test, DSP procedures
// that record what they see.
#pragma once

#include "audio_engine.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace engtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string file(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Deterministic noise over the whole 16-bit range, plus a tone.
std::vector<int16_t> noise(size_t frames, int channels, uint32_t seed);

// A 16-bit PCM WAV written with libsndfile.
void writeWav(const std::string &path, int rate, int channels, const std::vector<int16_t> &samples);

// Reads a decoding channel to its end in pieces of chunkBytes.
std::vector<int16_t> readAll(HCHANNEL channel, uint32_t chunkBytes);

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
