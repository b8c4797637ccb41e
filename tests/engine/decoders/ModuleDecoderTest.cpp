// Modules through libopenmpt: a tiny module written here renders as stereo,
// ends after one pass or repeats for ever, follows the ramping switch, and
// is recognised by content whatever its name.
#include "DecoderFixtures.h"

#include <gtest/gtest.h>

using namespace dectest;

namespace {

// One pass of the tiny module: 8 rows at speed 6, 125 BPM = 0.96 s.
constexpr double kPassSeconds = 0.96;

// Largest absolute sample in [from, to), clipped to the vector's end; an empty range gives 0, and
// the cast to int lets -32768 become 32768.
int peakOf(const std::vector<int16_t> &samples, size_t from, size_t to) {
    int peak = 0;
    for (size_t i = from; i < to && i < samples.size(); ++i)
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    return peak;
}

class TinyModule : public ::testing::Test {
protected:
    void SetUp() override { writeBytes(path, tinyModule()); }
    // Uses EXPECT rather than ASSERT so that it can return null; each caller then asserts on the
    // pointer.
    std::unique_ptr<engine::Decoder> open(uint32_t rate, bool loop, bool ramping) {
        DecoderError error = DecoderError::Unknown;
        auto decoder = engine::openModuleDecoder(path.c_str(), rate, loop, ramping, error);
        EXPECT_TRUE(decoder) << "error " << error;
        if (decoder) {
            EXPECT_EQ(error, DecoderError::None);
        }
        return decoder;
    }
    TempDir dir;
    // Declared after dir, so dir is built first and can name the file.
    const std::string path = dir.file("tiny.mod");
};

TEST_F(TinyModule, OnePassRendersStereoThenEndsForGood) {
    for (uint32_t rate : {44100u, 48000u}) {
        auto decoder = open(rate, false, true);
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->sampleRate(), rate);
        EXPECT_EQ(decoder->channelCount(), 2u);
        bool ended = false;
        // The limit is ten seconds, over ten passes; ASSERT_TRUE below fails if a pass does not
        // end before it.
        const std::vector<int16_t> samples = decodeAll(*decoder, 10 * rate, &ended);
        ASSERT_TRUE(ended) << "a single pass must end";
        // Stereo, so frames are half the samples; at 44100 Hz the accepted window is 0.912 to 1.44
        // s.
        const double seconds = static_cast<double>(samples.size() / 2) / rate;
        EXPECT_GT(seconds, kPassSeconds * 0.95);
        EXPECT_LT(seconds, kPassSeconds * 1.5);
        EXPECT_GT(peakOf(samples, 0, samples.size()), 1000);
        int16_t block[16];
        // Reads after the end keep returning zero; it does not start again.
        EXPECT_EQ(decoder->read(block, 8), 0u);
        EXPECT_EQ(decoder->read(block, 8), 0u);
    }
}

TEST_F(TinyModule, LoopingKeepsPlayingPassAfterPass) {
    auto decoder = open(44100, true, true);
    ASSERT_TRUE(decoder);
    const size_t frames = static_cast<size_t>(5 * kPassSeconds * 44100);
    // Starts true, so a false value can only come from decodeAll reaching the frame limit.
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
    // The first 2000 frames cover the note's attack, where ramping and hard switching give
    // different samples.
    const std::vector<int16_t> a = decodeAll(*ramped, 2000);
    const std::vector<int16_t> b = decodeAll(*hard, 2000);
    EXPECT_NE(a, b);
}

TEST_F(TinyModule, RecognisedByContentNotByName) {
    for (const char *name : {"tune.mp3", "tune.wav", "tune.xm", "no extension"}) {
        const std::string other = dir.file(name);
        writeBytes(other, tinyModule());
        DecoderError error = DecoderError::Unknown;
        // The stream opener must refuse module content whatever the extension, and say Format.
        EXPECT_FALSE(engine::openStreamDecoder(other.c_str(), error)) << name;
        EXPECT_EQ(error, DecoderError::Format) << name;
        auto decoder = engine::openModuleDecoder(other.c_str(), 44100, true, true, error);
        EXPECT_TRUE(decoder) << name;
        EXPECT_EQ(error, DecoderError::None) << name;
    }
}

TEST_F(TinyModule, PathWithSpacesAndNonAsciiCharacters) {
    const std::string other = dir.file("M\xC3\xBCsik mit Leerzeichen \xE2\x99\xAB.mod");
    writeBytes(other, tinyModule());
    DecoderError error = DecoderError::Unknown;
    auto decoder = engine::openModuleDecoder(other.c_str(), 44100, false, true, error);
    ASSERT_TRUE(decoder) << "error " << error;
    EXPECT_FALSE(decodeAll(*decoder, 44100).empty());
}

TEST_F(TinyModule, RateOutsideWhatTheRendererTakesIsRefused) {
    // Zero, and one value just past each end of the range that is accepted.
    for (uint32_t rate : {0u, 7999u, 192001u}) {
        DecoderError error = DecoderError::Unknown;
        EXPECT_FALSE(engine::openModuleDecoder(path.c_str(), rate, false, true, error)) << rate;
        EXPECT_EQ(error, DecoderError::IllegalParam) << rate;
    }
}

// libopenmpt's samples differ by a least significant bit here and there with
// the number of frames each render call asks for; the decoder must give the
// same samples whatever its callers ask for, and the ones openmpt123 gives.
class SlidingModule : public ::testing::Test {
protected:
    void SetUp() override { writeBytes(path, slidingModule()); }
    // One whole pass, read in pieces of the given size.
    std::vector<int16_t> render(size_t readFrames) {
        DecoderError error = DecoderError::Unknown;
        auto decoder = engine::openModuleDecoder(path.c_str(), 44100, false, true, error);
        EXPECT_TRUE(decoder) << "error " << error;
        std::vector<int16_t> samples;
        if (!decoder)
            return samples;
        // Stereo: two samples for each frame asked for.
        std::vector<int16_t> piece(2 * readFrames);
        for (;;) {
            const size_t got = decoder->read(piece.data(), readFrames);
            if (got == 0)
                break;
            // A read never returns more frames than it was asked for.
            EXPECT_LE(got, readFrames);
            samples.insert(samples.end(), piece.begin(), piece.begin() + static_cast<long>(2 * got));
        }
        return samples;
    }
    TempDir dir;
    const std::string path = dir.file("sliding ramps \xC3\xA9.mod");
};

TEST_F(SlidingModule, SameSamplesWhateverTheReadSize) {
    // Reads of 1024 frames give the reference; the other sizes include 1 and 7, which do not
    // divide 1024, and 4096, which is larger.
    const std::vector<int16_t> reference = render(1024);
    ASSERT_GT(reference.size(), 2u * 7 * 44100) << "the whole pattern plays";
    EXPECT_GT(peakOf(reference, 0, reference.size()), 4000);
    for (size_t readFrames : {1u, 7u, 441u, 4096u}) {
        SCOPED_TRACE(readFrames);
        const std::vector<int16_t> samples = render(readFrames);
        ASSERT_EQ(samples.size(), reference.size());
        // differing counts every mismatch; first is set only on the first one, when the
        // post-increment still sees 0.
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < samples.size(); ++i)
            if (samples[i] != reference[i] && differing++ == 0)
                first = i;
        EXPECT_EQ(differing, 0u) << "first difference at sample " << first;
    }
}

TEST_F(SlidingModule, EqualsOpenmpt123) {
    // An empty executable path means openmpt123 was not found, so the test is skipped rather than
    // failed.
    if (std::string(OPENMPT123_EXECUTABLE).empty())
        GTEST_SKIP() << "openmpt123 is not installed (Debian package openmpt123)";
    // --render writes PATH.raw and reads the module in pieces of 1024 frames
    // (--batch reads pieces sized by --period instead).
    ASSERT_TRUE(runCommand(std::string(OPENMPT123_EXECUTABLE) +
                               " --render --quiet --force --samplerate 44100 --channels 2 --no-float --dither 0"
                               " --output-type raw -- " +
                               shellQuote(path) + " >/dev/null 2>&1",
                           nullptr));
    // openmpt123 writes its output next to the module, as the module's path with .raw appended.
    const Bytes raw = readBytes(path + ".raw");
    const std::vector<int16_t> reference = samplesFromRaw(raw);
    ASSERT_GT(reference.size(), 2u * 7 * 44100);
    for (size_t readFrames : {441u, 4096u}) {
        SCOPED_TRACE(readFrames);
        const std::vector<int16_t> samples = render(readFrames);
        // EXPECT rather than ASSERT so that the samples the two have in common are still compared
        // when the lengths differ.
        EXPECT_EQ(samples.size(), reference.size());
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < std::min(samples.size(), reference.size()); ++i)
            if (samples[i] != reference[i] && differing++ == 0)
                first = i;
        EXPECT_EQ(differing, 0u) << "first difference at sample " << first;
    }
}

} // namespace
