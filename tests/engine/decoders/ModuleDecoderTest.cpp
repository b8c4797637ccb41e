// Modules through libopenmpt: a tiny module written here renders as stereo,
// ends after one pass or repeats for ever, follows the ramping switch, and
// is recognised by content whatever its name.
#include "DecoderFixtures.h"

#include "audio_engine.h"

#include <gtest/gtest.h>

using namespace dectest;

namespace {

// One pass of the tiny module: 8 rows at speed 6, 125 BPM = 0.96 s.
constexpr double kPassSeconds = 0.96;

int peakOf(const std::vector<int16_t> &samples, size_t from, size_t to) {
    int peak = 0;
    for (size_t i = from; i < to && i < samples.size(); ++i)
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    return peak;
}

class TinyModule : public ::testing::Test {
protected:
    void SetUp() override { writeBytes(path, tinyModule()); }
    std::unique_ptr<engine::Decoder> open(uint32_t rate, bool loop, bool ramping) {
        int error = -99;
        auto decoder = engine::openModuleDecoder(path.c_str(), rate, loop, ramping, error);
        EXPECT_TRUE(decoder) << "error " << error;
        if (decoder) {
            EXPECT_EQ(error, BASS_OK);
        }
        return decoder;
    }
    TempDir dir;
    const std::string path = dir.file("tiny.mod");
};

TEST_F(TinyModule, OnePassRendersStereoThenEndsForGood) {
    for (uint32_t rate : {44100u, 48000u}) {
        auto decoder = open(rate, false, true);
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->sampleRate(), rate);
        EXPECT_EQ(decoder->channelCount(), 2u);
        bool ended = false;
        const std::vector<int16_t> samples = decodeAll(*decoder, 10 * rate, &ended);
        ASSERT_TRUE(ended) << "a single pass must end";
        const double seconds = static_cast<double>(samples.size() / 2) / rate;
        EXPECT_GT(seconds, kPassSeconds * 0.95);
        EXPECT_LT(seconds, kPassSeconds * 1.5);
        EXPECT_GT(peakOf(samples, 0, samples.size()), 1000);
        int16_t block[16];
        EXPECT_EQ(decoder->read(block, 8), 0u);
        EXPECT_EQ(decoder->read(block, 8), 0u);
    }
}

TEST_F(TinyModule, LoopingKeepsPlayingPassAfterPass) {
    auto decoder = open(44100, true, true);
    ASSERT_TRUE(decoder);
    const size_t frames = static_cast<size_t>(5 * kPassSeconds * 44100);
    bool ended = true;
    const std::vector<int16_t> samples = decodeAll(*decoder, frames, &ended);
    EXPECT_FALSE(ended);
    ASSERT_GE(samples.size(), 2 * frames);
    // The note is struck again at the start of every pass.
    const size_t fifthPass = static_cast<size_t>(4 * kPassSeconds * 44100) * 2;
    EXPECT_GT(peakOf(samples, fifthPass, fifthPass + 2 * 4410), 1000);
}

TEST_F(TinyModule, RampingSwitchChangesTheAttack) {
    auto ramped = open(44100, false, true);
    auto hard = open(44100, false, false);
    ASSERT_TRUE(ramped && hard);
    const std::vector<int16_t> a = decodeAll(*ramped, 2000);
    const std::vector<int16_t> b = decodeAll(*hard, 2000);
    EXPECT_NE(a, b);
}

TEST_F(TinyModule, RecognisedByContentNotByName) {
    for (const char *name : {"tune.mp3", "tune.wav", "tune.xm", "no extension"}) {
        const std::string other = dir.file(name);
        writeBytes(other, tinyModule());
        int error = -99;
        EXPECT_FALSE(engine::openStreamDecoder(other.c_str(), error)) << name;
        EXPECT_EQ(error, BASS_ERROR_FORMAT) << name;
        auto decoder = engine::openModuleDecoder(other.c_str(), 44100, true, true, error);
        EXPECT_TRUE(decoder) << name;
        EXPECT_EQ(error, BASS_OK) << name;
    }
}

TEST_F(TinyModule, PathWithSpacesAndNonAsciiCharacters) {
    const std::string other = dir.file("M\xC3\xBCsik mit Leerzeichen \xE2\x99\xAB.mod");
    writeBytes(other, tinyModule());
    int error = -99;
    auto decoder = engine::openModuleDecoder(other.c_str(), 44100, false, true, error);
    ASSERT_TRUE(decoder) << "error " << error;
    EXPECT_FALSE(decodeAll(*decoder, 44100).empty());
}

TEST_F(TinyModule, RateOutsideWhatTheRendererTakesIsRefused) {
    for (uint32_t rate : {0u, 7999u, 192001u}) {
        int error = -99;
        EXPECT_FALSE(engine::openModuleDecoder(path.c_str(), rate, false, true, error)) << rate;
        EXPECT_EQ(error, BASS_ERROR_ILLPARAM) << rate;
    }
}

} // namespace
