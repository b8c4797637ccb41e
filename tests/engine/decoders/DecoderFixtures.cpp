/*
 * Builds the inputs and helpers that the decoder tests share: seeded PCM signals and random bytes,
 * two hand-assembled four-channel "M.K." modules, whole-file read and write, shell command running
 * and quoting, and a loop that drains a Decoder into one interleaved sample vector. Both module
 * builders append bytes in file order: a 20-byte title, 31 sample records of 30 bytes, song
 * length, restart byte, a 128-entry order list, the tag, one 1024-byte pattern, then the sample
 * data. No helper keeps state between calls, so the same arguments give the same bytes.
 */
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

namespace engine {

// The enumerator's integer value indexes the names by position, so this list must stay in the
// order of DecoderError's enumerators; a value past the end prints as "DecoderError(n)" instead of
// reading beyond the array.
std::ostream &operator<<(std::ostream &os, DecoderError error) {
    static const char *const names[] = {"None",     "FileOpen", "Format", "IllegalParam",
                                        "TooLarge", "Memory",   "Unknown"};
    const auto i = static_cast<size_t>(error);
    return i < std::size(names) ? os << names[i] : os << "DecoderError(" << i << ")";
}

} // namespace engine

namespace dectest {

std::vector<int16_t> testSignal(size_t frames, int channels, uint32_t seed) {
    return testsupport::ToneAndNoise(frames, channels, 30000.0, 440.0, 110.0, 6000, seed);
}

void writeBytes(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream state is checked only after the write, so both a file that could not be created
    // and a short write end up here and throw.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

Bytes readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, not an error; istreambuf_iterator skips
    // nothing, so every byte is kept.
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
    // Rounded down to an even count because lengths are stored in 16-bit words, and capped at the
    // largest count a length word can hold; e.g. 1001 extra bytes become 1000 and a length of 500
    // words.
    const size_t extraBytes = std::min<size_t>(extraSample.size() & ~size_t(1), 2 * 65535);
    for (int s = 0; s < 31; ++s) {
        mod.insert(mod.end(), 22, 0); // name
        // Sample record 0 gets 32 words (64 bytes), record 1 holds the extra data, and the other
        // 29 records are empty.
        put16(s == 0 ? sampleBytes / 2 : s == 1 ? extraBytes / 2 : 0); // length in words
        mod.push_back(0);                    // finetune
        mod.push_back(s == 0 ? 64 : 0);      // volume
        put16(0);                            // loop start
        // Sample 0 loops over all of its 32 words; the unused records get a loop length of 1.
        put16(s == 0 ? sampleBytes / 2 : 1); // loop length
    }
    mod.push_back(1);   // song length: one order
    mod.push_back(127); // restart byte
    mod.insert(mod.end(), 128, 0); // order list: pattern 0
    for (char c : {'M', '.', 'K', '.'})
        mod.push_back(static_cast<unsigned char>(c));
    // 64 rows × 4 channels × 4 bytes per cell = 1024 bytes, all left empty except the two cells
    // set below.
    Bytes pattern(64 * 4 * 4, 0);
    const unsigned period = 428; // C in the middle octave
    // Byte 0 of a cell holds the high nibble of the sample number (0 here) and the top bits of the
    // period; 428 >> 8 = 1.
    pattern[0] = static_cast<unsigned char>(period >> 8); // sample 1's high nibble is 0
    pattern[1] = static_cast<unsigned char>(period & 0xFF);
    pattern[2] = 0x10; // sample 1, no effect
    // Rows are 16 bytes long, so offset 112 + 2 is row 7, channel 0, effect byte; effect D ends
    // the pattern there, and rows 0 to 7 play.
    pattern[7 * 16 + 2] = 0x0D; // row 7: pattern break
    mod.insert(mod.end(), pattern.begin(), pattern.end());
    for (size_t i = 0; i < sampleBytes; ++i)
        mod.push_back((i / 16) % 2 == 0 ? 0x60 : 0xA0); // square wave, signed 8-bit
    mod.insert(mod.end(), extraSample.begin(), extraSample.begin() + static_cast<long>(extraBytes));
    return mod;
}

Bytes slidingModule() {
    Bytes mod(20, 0); // title
    auto put16 = [&mod](unsigned v) {
        mod.push_back(static_cast<unsigned char>(v >> 8));
        mod.push_back(static_cast<unsigned char>(v & 0xFF));
    };
    // Sample 1: one cycle of a sine, 128 bytes; sample 2: a sawtooth, 96 bytes.
    Bytes sine(128), saw(96);
    // Rounds to a peak of ±110, then goes through int8_t so negative values are stored as
    // two's-complement bytes.
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<unsigned char>(static_cast<int8_t>(std::lround(
            110.0 * std::sin(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(sine.size())))));
    // A rising ramp: i = 0 gives -120 and i = 95 gives 237 - 120 = 117.
    for (size_t i = 0; i < saw.size(); ++i)
        saw[i] = static_cast<unsigned char>(static_cast<int8_t>(static_cast<int>(i * 240 / saw.size()) - 120));
    const Bytes *samples[2] = {&sine, &saw};
    for (int s = 0; s < 31; ++s) {
        mod.insert(mod.end(), 22, 0); // name
        // The length in words is 64 for the sine and 48 for the saw; both loop over their whole
        // length.
        const unsigned words = s < 2 ? static_cast<unsigned>(samples[s]->size() / 2) : 0;
        put16(words);                  // length in words
        mod.push_back(0);              // finetune
        mod.push_back(s < 2 ? 48 : 0); // volume
        put16(0);                      // loop start
        put16(s < 2 ? words : 1);      // loop length
    }
    mod.push_back(1);   // song length: one order
    mod.push_back(127); // restart byte
    mod.insert(mod.end(), 128, 0); // order list: pattern 0
    for (char c : {'M', '.', 'K', '.'})
        mod.push_back(static_cast<unsigned char>(c));

    const unsigned periods[] = {428, 381, 339, 320, 285, 254, 226, 214, 508, 453};
    Bytes pattern(64 * 4 * 4, 0);
    for (unsigned row = 0; row < 64; ++row)
        for (unsigned ch = 0; ch < 4; ++ch) {
            // Each row is 4 cells of 4 bytes, so the cell for (row, ch) starts at (row*4 + ch)*4.
            unsigned char *cell = &pattern[(row * 4 + ch) * 4];
            unsigned sample = 0, period = 0, effect = 0, param = 0;
            // Channel ch strikes a note every 5 + ch rows, starting at row ch; e.g. channel 2
            // strikes on rows 2, 9, 16 and so on.
            if (row % (5 + ch) == ch) { // a note
                // The sample switches between 1 and 2 every five rows; e.g. row 0 on channel 0
                // uses sample 1 and row 5 uses sample 2.
                sample = 1 + (row / 5 + ch) % 2;
                period = periods[(row * 3 + ch * 7) % 10];
                switch ((row + ch) % 4) {
                // Set volume goes from 0x10 on channel 0 up to 0x34 on channel 3.
                case 0: effect = 0xC, param = 0x10 + 0x0C * ch; break; // set volume
                case 1: effect = 0x1, param = 0x04; break;             // slide the pitch up
                case 2: effect = 0x2, param = 0x03; break;             // slide the pitch down
                default: effect = 0xE, param = 0xC3; break;            // cut after 3 ticks
                }
            } else if (row % 7 == 3 && ch == 1) {
                period = periods[(row + 4) % 10];
                effect = 0x3, param = 0x08; // tone portamento to a new pitch
            } else if ((row / 3 + ch) % 2 == 0) {
                effect = 0xA, param = 0x04 + ch; // volume slide down
            } else {
                effect = 0xA, param = 0x30 + 0x10 * ch; // volume slide up
            }
            // The sample number is split: its high nibble goes in byte 0 next to the top bits of
            // the period, and its low nibble goes in the top of byte 2 above the effect.
            cell[0] = static_cast<unsigned char>((sample & 0xF0) | (period >> 8));
            cell[1] = static_cast<unsigned char>(period & 0xFF);
            cell[2] = static_cast<unsigned char>(((sample & 0x0F) << 4) | effect);
            cell[3] = static_cast<unsigned char>(param);
        }
    mod.insert(mod.end(), pattern.begin(), pattern.end());
    // The sample data follows the pattern in the same order as the sample records, so sample 1's
    // bytes come first.
    mod.insert(mod.end(), sine.begin(), sine.end());
    mod.insert(mod.end(), saw.begin(), saw.end());
    return mod;
}

bool runCommand(const std::string &command, Bytes *out) {
    // The command runs through the shell, so callers quote any path with shellQuote.
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    unsigned char buffer[65536];
    size_t n;
    // Output is read to EOF even when out is null, so the child never blocks on a full pipe before
    // pclose waits for it.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (out != nullptr)
            out->insert(out->end(), buffer, buffer + n);
    // Fails when pclose fails as well as when the command exits with a non-zero status.
    return pclose(pipe) == 0;
}

// Wraps the text in single quotes and writes each embedded quote as '\'' (close, escaped quote,
// reopen); e.g. it's becomes 'it'\''s'.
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
    // Room for 1000 frames, interleaved at the decoder's channel count.
    std::vector<int16_t> block(1000 * decoder.channelCount());
    size_t frames = 0;
    bool sawEnd = false;
    // The limit is checked before each read, so up to 999 frames past maxFrames may come back;
    // e.g. maxFrames 2500 can return 3000 frames.
    while (frames < maxFrames) {
        size_t got = decoder.read(block.data(), 1000);
        // Only a read of zero frames counts as the end; stopping at maxFrames leaves ended false.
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
    // A trailing odd byte is dropped; e.g. the bytes 0x34 0x12 give the sample 0x1234.
    std::vector<int16_t> samples(raw.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    return samples;
}

} // namespace dectest
