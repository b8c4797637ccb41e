/*
 * Implements the shared engine-test helpers: a seeded test signal, a loop that drains a decoding
 * channel to its end, and two DSP procedures. One procedure counts calls and bytes into a
 * CallCounter; the other halves the samples in place.
 */
#include "EngineFixtures.h"

#include "TestSignals.h"

#include <chrono>
#include <cmath>
#include <random>
#include <stdexcept>
#include <thread>

namespace engtest {

std::vector<int16_t> noise(size_t frames, int channels, uint32_t seed) {
    return testsupport::ToneAndNoise(frames, channels, 10000.0, 440.0, 0.0, 20000, seed);
}

std::vector<int16_t> readAll(HCHANNEL channel, uint32_t chunkBytes) {
    std::vector<int16_t> out;
    // One spare sample covers an odd chunkBytes, e.g. 4007 bytes gives 2004 samples = 4008 bytes.
    std::vector<int16_t> buf(chunkBytes / 2 + 1);
    for (;;) {
        const uint32_t got = BASS_ChannelGetData(channel, buf.data(), chunkBytes);
        if (got == 0 || got == ~uint32_t(0))
            break;
        // got / 2 keeps whole samples only.
        out.insert(out.end(), buf.begin(), buf.begin() + got / 2);
    }
    return out;
}

void countingDsp(HDSP, HCHANNEL, void *, uint32_t length, void *user) {
    auto *c = static_cast<CallCounter *>(user);
    // inside stays true for the whole call, so another thread can see that a call is in progress.
    c->inside.store(true);
    c->calls.fetch_add(1);
    c->bytes.fetch_add(length);
    // A non-zero sleepMicros makes each call take at least that long.
    if (int us = c->sleepMicros.load())
        std::this_thread::sleep_for(std::chrono::microseconds(us));
    c->inside.store(false);
}

void halvingDsp(HDSP, HCHANNEL, void *buffer, uint32_t length, void *) {
    auto *s = static_cast<int16_t *>(buffer);
    for (uint32_t i = 0; i < length / 2; ++i)
        s[i] = static_cast<int16_t>(s[i] / 2);
}

} // namespace engtest
