/*
 * Generates the reproducible 16-bit test signals: tones, noise, random walks and a programme of
 * parts, each a pure function of its arguments with its own seeded generator.
 */
#include "TestSignals.h"

#include <cmath>
#include <random>

namespace testsupport {

namespace {

constexpr double Pi = 3.14159265358979323846;

// Clamps to the 16-bit range: 40000 becomes 32767, −40000 becomes −32768.
int16_t Saturate(long v) { return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

// One step of a linear congruential generator; the uint32_t arithmetic wraps modulo 2^32.
uint32_t NextLcg(uint32_t x) { return x * 1664525u + 1013904223u; }

} // namespace

Samples16 Tone(size_t frames, int channels, double hz, double peak, int rate) {
    Samples16 s(frames * static_cast<size_t>(channels));
    for (size_t f = 0; f < frames; ++f) {
        // The same rounded value goes to every channel of a frame; there is no saturation here, so
        // the caller keeps peak within the 16-bit range.
        const auto v = static_cast<int16_t>(
            std::lround(peak * std::sin(2.0 * Pi * hz * static_cast<double>(f) / rate)));
        for (int c = 0; c < channels; ++c)
            s[f * static_cast<size_t>(channels) + static_cast<size_t>(c)] = v;
    }
    return s;
}

Samples16 ToneAndNoise(size_t frames, int channels, double peak, double hz, double hzStep,
                       int noise, uint32_t seed) {
    std::mt19937 random(seed);
    // noise must not be negative, as the distribution needs its lower bound at most its upper.
    std::uniform_int_distribution<int> spread(-noise, noise);
    Samples16 s(frames * static_cast<size_t>(channels));
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            const double tone =
                peak * std::sin(2.0 * Pi * (hz + hzStep * c) * static_cast<double>(f) / 44100.0);
            // Saturating after the noise is added keeps a tone near full scale from wrapping.
            s[f * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                Saturate(std::lround(tone) + spread(random));
        }
    return s;
}

Samples16 WhiteNoise(size_t frames, int channels, int peak, uint32_t seed) {
    Samples16 s(frames * static_cast<size_t>(channels));
    uint32_t state = seed;
    for (int16_t &v : s) {
        state = NextLcg(state);
        // state >> 16 is 0..65535; the remainder by 2·peak+1, minus peak, lies in −peak..peak.
        // With peak 1000: remainder 0..2000, sample −1000..1000.
        v = static_cast<int16_t>(static_cast<int>(state >> 16) % (2 * peak + 1) - peak);
    }
    return s;
}

Samples16 RandomWalk(size_t frames, uint32_t seed) {
    Samples16 s(frames * 2);
    uint32_t x = seed;
    int32_t level[2] = {0, 0};
    for (size_t i = 0; i < s.size(); ++i) {
        x = NextLcg(x);
        // Samples alternate left and right, so i % 2 picks that channel's own level.
        int32_t &l = level[i % 2];
        // x >> 20 is 0..4095, so each step is −2048..2047.
        l += static_cast<int32_t>(x >> 20) - 2048;
        // When the low byte is zero, about one sample in 256, the level jumps to (x >> 16) −
        // 32768, anywhere in −32768..32767.
        if ((x & 0xFF) == 0)
            l = static_cast<int32_t>(x >> 16) - 32768;
        l = l < -32768 ? -32768 : (l > 32767 ? 32767 : l);
        s[i] = static_cast<int16_t>(l);
    }
    return s;
}

Samples16 DriftingPartials(size_t frames, uint32_t seed) {
    Samples16 s(frames * 2);
    uint32_t x = seed;
    double walk[2] = {0, 0};
    for (size_t f = 0; f < frames; ++f) {
        for (int ch = 0; ch < 2; ++ch) {
            x = NextLcg(x);
            // The walk decays by 0.995 each frame and takes a step of up to about ±1638 (±32768 ×
            // 0.05).
            walk[ch] = walk[ch] * 0.995 + (static_cast<double>(x >> 16) - 32768) * 0.05;
            const double t = static_cast<double>(f) / 44100;
            const double v = 6000 * std::sin(2 * Pi * (110 + 3 * ch) * t) +
                             3000 * std::sin(2 * Pi * 440 * t) * std::sin(2 * Pi * 0.5 * t) +
                             walk[ch];
            s[2 * f + static_cast<size_t>(ch)] = static_cast<int16_t>(std::lround(v));
        }
    }
    return s;
}

Samples16 ProgrammeOfParts(int rate, double seconds) {
    const auto frames = static_cast<size_t>(seconds * rate);
    Samples16 s(frames * 2);
    // A fixed seed makes the loud noise the same on every call.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> loud(-32768, 32767);
    for (size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / rate;
        const double part = t / seconds; // 0..1 through the signal
        int16_t left, right;
        if (part < 0.25) { // loud noise
            left = static_cast<int16_t>(loud(random));
            // Halved: the right noise stays within −16384..16383.
            right = static_cast<int16_t>(loud(random) / 2);
        } else if (part < 0.55) { // a quiet tone, different on each side
            left = static_cast<int16_t>(std::lround(300 * std::sin(2 * Pi * 440 * t)));
            right = static_cast<int16_t>(std::lround(700 * std::sin(2 * Pi * 1234 * t)));
        } else if (part < 0.65) { // silence
            left = right = 0;
        } else if (part < 0.8) { // a full-scale square
            // The sign flips every 1/440 s, giving a 220 Hz square; the right side has the
            // opposite sign.
            const bool high = static_cast<long>(t * 220 * 2) % 2 == 0;
            left = high ? 32767 : -32768;
            right = high ? -32768 : 32767;
        } else { // a tone at medium level
            left = static_cast<int16_t>(std::lround(9000 * std::sin(2 * Pi * 60 * t)));
            right = static_cast<int16_t>(std::lround(9000 * std::sin(2 * Pi * 5000 * t)));
        }
        s[2 * n] = left;
        s[2 * n + 1] = right;
    }
    return s;
}

} // namespace testsupport
