#include "EngineFixtures.h"

#include <chrono>
#include <cmath>
#include <random>
#include <stdexcept>
#include <thread>

namespace engtest {

std::vector<int16_t> noise(size_t frames, int channels, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(-20000, 20000);
    std::vector<int16_t> out(frames * static_cast<size_t>(channels));
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            const double tone = 10000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(f) / 44100.0);
            const int v = static_cast<int>(tone) + dist(rng);
            out[f * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
        }
    return out;
}

std::vector<int16_t> readAll(HCHANNEL channel, uint32_t chunkBytes) {
    std::vector<int16_t> out;
    std::vector<int16_t> buf(chunkBytes / 2 + 1);
    for (;;) {
        const uint32_t got = BASS_ChannelGetData(channel, buf.data(), chunkBytes);
        if (got == 0 || got == ~uint32_t(0))
            break;
        out.insert(out.end(), buf.begin(), buf.begin() + got / 2);
    }
    return out;
}

void countingDsp(HDSP, HCHANNEL, void *, uint32_t length, void *user) {
    auto *c = static_cast<CallCounter *>(user);
    c->inside.store(true);
    c->calls.fetch_add(1);
    c->bytes.fetch_add(length);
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
