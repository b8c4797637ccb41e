// Decoding channels: the data that BASS_ChannelGetData returns, bit for bit
// at the channel's own rate, resampled once a playback rate is set.
#include "DecoderFixtures.h"
#include "EngineFixtures.h"
#include "audio_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace engtest;

namespace {

// Members are destroyed in reverse order of declaration, so guard runs BASS_Free before dir is
// destroyed.
class DecodingChannelTest : public ::testing::Test {
protected:
    // With BASS_STREAM_DECODE the stream is only read through BASS_ChannelGetData. On failure the
    // error code is reported, but the zero handle is still returned, so the caller's later calls
    // fail instead of the test stopping here.
    HSTREAM open(const std::string &path) {
        HSTREAM s = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
        EXPECT_NE(s, 0u) << BASS_ErrorGetCode();
        return s;
    }
    // Writes s as interleaved 16-bit samples over chans channels into a WAV file in the test's
    // directory and returns its path.
    std::string wav(const std::string &name, int rate, int chans, const std::vector<int16_t> &s) {
        std::string p = dir.file(name);
        WriteWav16(p, rate, chans, s);
        return p;
    }
    TempDir dir;
    DeviceGuard guard;
};

TEST_F(DecodingChannelTest, ReadsTheFileBitForBitWithAndWithoutDevice) {
    auto signal = noise(44100, 2, 5);
    std::string p = wav("in.wav", 44100, 2, signal);
    // Both passes must give the same samples, so decoding does not depend on whether a device was
    // initialised.
    for (int device : {-1, 0}) { // -1: no BASS_Init at all
        if (device >= 0) {
            ASSERT_TRUE(BASS_Init(device, 44100, 0, nullptr, nullptr));
        }
        HSTREAM s = open(p);
        // Comparing whole vectors also checks the count: 44100 frames × 2 channels = 88200
        // samples.
        EXPECT_EQ(readAll(s, 4096), signal) << device;
        int16_t buf[8];
        // Reading past the end returns 0 with BASS_ERROR_ENDED, not the ~0 that readAll also
        // treats as a stop.
        EXPECT_EQ(BASS_ChannelGetData(s, buf, sizeof buf), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
        BASS_CHANNELINFO info;
        EXPECT_TRUE(BASS_ChannelGetInfo(s, &info)); // valid until freed
        // Each pass frees its stream, so the second pass opens a new one after BASS_Init.
        EXPECT_TRUE(BASS_StreamFree(s));
    }
}

TEST_F(DecodingChannelTest, DspChangesTheDataItReturns) {
    auto signal = noise(10000, 2, 6);
    HSTREAM s = open(wav("in.wav", 44100, 2, signal));
    ASSERT_NE(BASS_ChannelSetDSP(s, halvingDsp, nullptr, 0), 0u);
    auto expected = signal;
    // Integer division truncates toward zero (-3 / 2 == -1), the same rounding halvingDsp gets
    // from its cast.
    for (auto &v : expected)
        v = static_cast<int16_t>(v / 2);
    EXPECT_EQ(readAll(s, 1000), expected);
}

TEST_F(DecodingChannelTest, MonoAndOtherRatesKeepTheirOwnFormat) {
    auto signal = noise(4800, 1, 7);
    HSTREAM s = open(wav("mono.wav", 48000, 1, signal));
    // 666 bytes are 333 mono samples; 4800 = 14 × 333 + 138, so the last read is a short one.
    EXPECT_EQ(readAll(s, 333 * 2), signal);
}

// The data must not depend on how the caller slices its reads.
TEST_F(DecodingChannelTest, SameDataWhateverTheReadLength) {
    auto signal = noise(30000, 2, 8);
    std::string p44 = wav("a.wav", 44100, 2, signal);
    std::string p48 = wav("b.wav", 48000, 2, signal);
    // Only 300 frames, because at rate 150 they become about 300 × 44100 / 150 = 88200 output
    // frames.
    std::string low = wav("c.wav", 44100, 2, noise(300, 2, 8));
    struct Case {
        std::string path;
        float rate; // 0: not set
    } cases[] = {{p44, 0}, {p44, 22050}, {p48, 48000}, {low, 150}, {p44, 99999}};
    for (const Case &c : cases) {
        std::vector<std::vector<int16_t>> results;
        // 4 bytes is one stereo frame and 12 is three; 1000000 is more than any case's whole
        // output.
        for (uint32_t chunk : {4u, 12u, 4000u, 4096u, 65536u, 1000000u}) {
            HSTREAM s = open(c.path);
            if (c.rate > 0) {
                ASSERT_TRUE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_FREQ, c.rate));
            }
            results.push_back(readAll(s, chunk));
            // Each chunk size gets a fresh stream, so every read starts at the beginning of the
            // file.
            BASS_StreamFree(s);
        }
        for (size_t i = 1; i < results.size(); ++i)
            EXPECT_TRUE(results[i] == results[0]) << c.path << " at " << c.rate << " Hz, read " << i;
    }
}

TEST_F(DecodingChannelTest, PlaybackRateChangesTheLengthByTheRatio) {
    struct Case {
        int fileRate;
        size_t frames;
        float rate;
    } cases[] = {
        {44100, 44100, 22050},  {44100, 44100, 88200}, {48000, 48000, 48000}, {44100, 44100, 44100},
        {44100, 100, 100},      {44100, 1000, 150},    {44100, 200000, 100000}, {22050, 2205, 172},
    };
    for (const Case &c : cases) {
        HSTREAM s = open(wav("r.wav", c.fileRate, 2, noise(c.frames, 2, 9)));
        ASSERT_TRUE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_FREQ, c.rate));
        // The output length depends on the frames and the set rate, not on the file's rate. For
        // example, 2205 frames at 172 Hz give 2205 × 44100 / 172 ≈ 565352 frames.
        const double expected = static_cast<double>(c.frames) * 44100.0 / c.rate;
        // readAll returns samples; halving gives stereo frames.
        const double got = static_cast<double>(readAll(s, 8192).size() / 2);
        // The flush at the end may run on for up to one input frame.
        EXPECT_NEAR(got, expected, std::max(4.0, 44100.0 / c.rate)) << c.frames << " frames at " << c.rate << " Hz";
        BASS_StreamFree(s);
    }
}

// Root mean square over sample indices [from, to); an empty range divides zero by zero.
double rms(const std::vector<int16_t> &s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// A tone played at the lowest rate comes out as the same tone, slowed down,
// at full level: the ratio of 441 is not cut off.
TEST_F(DecodingChannelTest, LowestRateStretchesATone) {
    // 400 stereo frames with the same sample on both sides.
    std::vector<int16_t> tone(2 * 400);
    for (size_t f = 0; f < 400; ++f) // 10 Hz at a file rate of 100 Hz: 10 frames per period
        tone[2 * f] = tone[2 * f + 1] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * f / 10.0));
    HSTREAM s = open(wav("low.wav", 100, 2, tone));
    ASSERT_TRUE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_FREQ, 100));
    auto out = readAll(s, 4096);
    // 400 input frames at rate 100 should give 400 × 441 = 176400 frames, within one input frame
    // (441).
    ASSERT_NEAR(static_cast<double>(out.size() / 2), 400.0 * 441, 441.0);
    // Away from the edges: a sine of amplitude 10000 at 10 Hz.
    const size_t from = 2 * 44100, to = 2 * 3 * 44100;
    // A sine of amplitude A has an RMS of A / √2 ≈ 7071 for A = 10000.
    EXPECT_NEAR(rms(out, from, to), 10000 / std::sqrt(2.0), 300.0);
    int crossings = 0;
    // Stepping by 2 compares successive left-channel samples only.
    for (size_t i = from + 2; i < to; i += 2)
        crossings += (out[i - 2] < 0) != (out[i] < 0);
    // A 10 Hz sine changes sign 20 times a second, so 40 times in 2 seconds.
    EXPECT_NEAR(crossings, 2 * 10 * 2, 2); // 2 seconds of 10 Hz
}

// Through the resampler at unchanged rate the signal stays what it was.
TEST_F(DecodingChannelTest, ResamplingAtTheSameRateKeepsTheSignal) {
    std::vector<int16_t> tone(2 * 20000);
    for (size_t f = 0; f < 20000; ++f) {
        // The two channels carry different tones and amplitudes, so swapping or mixing them would
        // show in the comparison.
        tone[2 * f] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 1000.0 * f / 44100.0));
        tone[2 * f + 1] = static_cast<int16_t>(-6000 * std::sin(2 * M_PI * 300.0 * f / 44100.0));
    }
    HSTREAM s = open(wav("same.wav", 44100, 2, tone));
    ASSERT_TRUE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_FREQ, 44100));
    auto out = readAll(s, 4096);
    // At an unchanged rate, the length must match exactly.
    ASSERT_EQ(out.size(), tone.size());
    int worst = 0;
    // Only the first and last 1000 frames are left out of the bound.
    for (size_t i = 2 * 1000; i < out.size() - 2 * 1000; ++i)
        worst = std::max(worst, std::abs(out[i] - tone[i]));
    EXPECT_LE(worst, 20);
}

TEST_F(DecodingChannelTest, ModuleRendersStereoAtTheAskedRateAndLoops) {
    std::string mod = dir.file("tiny.mod");
    dectest::writeBytes(mod, dectest::tinyModule());
    struct Case {
        uint32_t flags, freq, expectedRate;
    } cases[] = {{0, 0, 44100}, {BASS_SAMPLE_LOOP | BASS_MUSIC_RAMP, 0, 44100}, {0, 48000, 48000}};
    for (const Case &c : cases) {
        HMUSIC m = BASS_MusicLoad(0, mod.c_str(), 0, 0, c.flags | BASS_STREAM_DECODE, c.freq);
        ASSERT_NE(m, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(m, &info));
        EXPECT_EQ(info.chans, 2u);
        EXPECT_EQ(info.freq, c.expectedRate);
        EXPECT_EQ(info.ctype, BASS_CTYPE_MUSIC);
        // One pass is under a second; a looping module goes on past ten.
        std::vector<int16_t> buf(44100 * 2);
        size_t total = 0;
        for (int i = 0; i < 12; ++i) {
            // The buffer holds one second at 44100 Hz: 88200 samples, or 176400 bytes.
            uint32_t got = BASS_ChannelGetData(m, buf.data(), static_cast<uint32_t>(buf.size() * 2));
            // 0 means the module ended and ~0u means an error; either ends the loop.
            if (got == 0 || got == ~0u)
                break;
            // Bytes / 4 gives stereo 16-bit frames.
            total += got / 4;
        }
        if (c.flags & BASS_SAMPLE_LOOP)
            EXPECT_EQ(total, 12u * 44100);
        else
            EXPECT_LT(total, static_cast<size_t>(c.expectedRate) * 2);
        EXPECT_TRUE(BASS_MusicFree(m));
    }
}

} // namespace
