#include "DecoderFixtures.h"

#include <sndfile.h>

#include "TestSignals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace dectest {

std::vector<int16_t> testSignal(size_t frames, int channels, uint32_t seed) {
    return testsupport::ToneAndNoise(frames, channels, 30000.0, 440.0, 110.0, 6000, seed);
}

void writeBytes(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

Bytes readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes randomBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto &b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

Bytes tinyModule(const Bytes &extraSample) {
    Bytes mod(20, 0); // title
    auto put16 = [&mod](unsigned v) {
        mod.push_back(static_cast<unsigned char>(v >> 8));
        mod.push_back(static_cast<unsigned char>(v & 0xFF));
    };
    const size_t sampleBytes = 64;
    const size_t extraBytes = std::min<size_t>(extraSample.size() & ~size_t(1), 2 * 65535);
    for (int s = 0; s < 31; ++s) {
        mod.insert(mod.end(), 22, 0); // name
        put16(s == 0 ? sampleBytes / 2 : s == 1 ? extraBytes / 2 : 0); // length in words
        mod.push_back(0);                    // finetune
        mod.push_back(s == 0 ? 64 : 0);      // volume
        put16(0);                            // loop start
        put16(s == 0 ? sampleBytes / 2 : 1); // loop length
    }
    mod.push_back(1);   // song length: one order
    mod.push_back(127); // restart byte
    mod.insert(mod.end(), 128, 0); // order list: pattern 0
    for (char c : {'M', '.', 'K', '.'})
        mod.push_back(static_cast<unsigned char>(c));
    Bytes pattern(64 * 4 * 4, 0);
    const unsigned period = 428; // C in the middle octave
    pattern[0] = static_cast<unsigned char>(period >> 8); // sample 1's high nibble is 0
    pattern[1] = static_cast<unsigned char>(period & 0xFF);
    pattern[2] = 0x10; // sample 1, no effect
    pattern[7 * 16 + 2] = 0x0D; // row 7: pattern break
    mod.insert(mod.end(), pattern.begin(), pattern.end());
    for (size_t i = 0; i < sampleBytes; ++i)
        mod.push_back((i / 16) % 2 == 0 ? 0x60 : 0xA0); // square wave, signed 8-bit
    mod.insert(mod.end(), extraSample.begin(), extraSample.begin() + static_cast<long>(extraBytes));
    return mod;
}

bool runCommand(const std::string &command, Bytes *out) {
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    unsigned char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (out != nullptr)
            out->insert(out->end(), buffer, buffer + n);
    return pclose(pipe) == 0;
}

std::string shellQuote(const std::string &text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::vector<int16_t> decodeAll(engine::Decoder &decoder, size_t maxFrames, bool *ended) {
    std::vector<int16_t> samples;
    std::vector<int16_t> block(1000 * decoder.channelCount());
    size_t frames = 0;
    bool sawEnd = false;
    while (frames < maxFrames) {
        size_t got = decoder.read(block.data(), 1000);
        if (got == 0) {
            sawEnd = true;
            break;
        }
        samples.insert(samples.end(), block.begin(), block.begin() + static_cast<long>(got * decoder.channelCount()));
        frames += got;
    }
    if (ended != nullptr)
        *ended = sawEnd;
    return samples;
}

std::vector<int16_t> samplesFromRaw(const Bytes &raw) {
    std::vector<int16_t> samples(raw.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    return samples;
}

} // namespace dectest
