// MP3 decodes to exactly what `mpg123 -s` gives for the same file: the same
// samples and the same length, with or without a LAME/Xing tag, mono or
// stereo, cut off mid-frame, or with junk before the first frame.
#include "DecoderFixtures.h"

#include <gtest/gtest.h>
#include <sndfile.h>


using namespace dectest;

namespace {

bool toolsPresent() {
    return std::string(LAME_EXECUTABLE).find("NOTFOUND") == std::string::npos &&
           std::string(MPG123_EXECUTABLE).find("NOTFOUND") == std::string::npos;
}

// Encodes a test signal with lame into dir/name.
std::string encodeMp3(const TempDir &dir, const std::string &name, const std::string &lameOptions, int rate,
                      int channels, double seconds) {
    const std::string wav = dir.file("source.wav");
    WriteSoundFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, channels,
                   testSignal(static_cast<size_t>(rate * seconds), channels, 5));
    const std::string mp3 = dir.file(name);
    const std::string command = std::string(LAME_EXECUTABLE) + " --quiet " + lameOptions + " " + shellQuote(wav) +
                                " " + shellQuote(mp3);
    if (!runCommand(command, nullptr))
        ADD_FAILURE() << "lame failed: " << command;
    return mp3;
}

std::vector<int16_t> mpg123Samples(const std::string &path) {
    Bytes raw;
    // mpg123 reports a non-zero status for some damaged files, yet writes
    // what it decoded; that output is the reference.
    runCommand(std::string(MPG123_EXECUTABLE) + " -q -s " + shellQuote(path) + " 2>/dev/null", &raw);
    return samplesFromRaw(raw);
}

void expectSameSamples(const std::vector<int16_t> &ours, const std::vector<int16_t> &reference) {
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(ours.size(), reference.size());
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < std::min(ours.size(), reference.size()); ++i)
        if (ours[i] != reference[i] && differing++ == 0)
            first = i;
    EXPECT_EQ(differing, 0u) << "first difference at sample " << first << ": " << ours[first] << " vs "
                             << reference[first];
}

struct Mp3Case {
    const char *name;
    const char *lameOptions;
    int rate;
    int channels;
    double keptFraction;   // of the encoded file's bytes; 1 keeps it whole
    size_t junkPrefix;     // zero bytes put before the first frame
};

void PrintTo(const Mp3Case &c, std::ostream *os) { *os << c.name; }

class Mp3MatchesMpg123 : public ::testing::TestWithParam<Mp3Case> {};

TEST_P(Mp3MatchesMpg123, SameSamplesSameLength) {
    if (!toolsPresent())
        GTEST_SKIP() << "lame and mpg123 are needed to make and check MP3 fixtures";
    const Mp3Case &c = GetParam();
    TempDir dir;
    const std::string path = encodeMp3(dir, "tune.mp3", c.lameOptions, c.rate, c.channels, 1.5);
    Bytes bytes = readBytes(path);
    bytes.resize(static_cast<size_t>(bytes.size() * c.keptFraction));
    bytes.insert(bytes.begin(), c.junkPrefix, 0);
    writeBytes(path, bytes);

    DecoderError error = DecoderError::Unknown;
    auto decoder = engine::openStreamDecoder(path.c_str(), error);
    ASSERT_TRUE(decoder) << "error " << error;
    EXPECT_EQ(decoder->sampleRate(), static_cast<uint32_t>(c.rate));
    EXPECT_EQ(decoder->channelCount(), static_cast<uint32_t>(c.channels));
    bool ended = false;
    const std::vector<int16_t> ours = decodeAll(*decoder, 10 * static_cast<size_t>(c.rate), &ended);
    EXPECT_TRUE(ended);
    expectSameSamples(ours, mpg123Samples(path));
    int16_t block[8];
    EXPECT_EQ(decoder->read(block, 4), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, Mp3MatchesMpg123,
    ::testing::Values(Mp3Case{"TaggedStereo44100", "", 44100, 2, 1.0, 0},
                      // No LAME/Xing tag: the header's frame count is a guess.
                      Mp3Case{"UntaggedStereo44100", "-t", 44100, 2, 1.0, 0},
                      Mp3Case{"Mono22050", "", 22050, 1, 1.0, 0},
                      Mp3Case{"Vbr48000", "-V 2", 48000, 2, 1.0, 0},
                      // Cut mid-frame: decodes what is there, then ends.
                      Mp3Case{"TruncatedHalf", "", 44100, 2, 0.5, 0},
                      Mp3Case{"TruncatedUntagged", "-t", 44100, 2, 0.37, 0},
                      Mp3Case{"JunkBeforeFirstFrame", "-t", 44100, 2, 1.0, 300}),
    [](const ::testing::TestParamInfo<Mp3Case> &info) { return std::string(info.param.name); });

TEST(Mp3Decoder, RecognisedByContentUnderAnotherName) {
    if (!toolsPresent())
        GTEST_SKIP() << "lame and mpg123 are needed to make and check MP3 fixtures";
    TempDir dir;
    const std::string path = encodeMp3(dir, "really an mp3.wav", "", 44100, 2, 0.5);
    DecoderError error = DecoderError::Unknown;
    auto decoder = engine::openStreamDecoder(path.c_str(), error);
    ASSERT_TRUE(decoder) << "error " << error;
    expectSameSamples(decodeAll(*decoder, 1000000), mpg123Samples(path));
}

// The file is read through a buffer of 64 KB: a file of several buffers
// decodes the same across their boundaries.
TEST(Mp3Decoder, FileOfSeveralReadBuffersMatchesMpg123) {
    if (!toolsPresent())
        GTEST_SKIP() << "lame and mpg123 are needed to make and check MP3 fixtures";
    TempDir dir;
    const std::string path = encodeMp3(dir, "long.mp3", "-b 320", 44100, 2, 5.0);
    ASSERT_GT(readBytes(path).size(), 3u * 64 * 1024);
    DecoderError error = DecoderError::Unknown;
    auto decoder = engine::openStreamDecoder(path.c_str(), error);
    ASSERT_TRUE(decoder) << "error " << error;
    bool ended = false;
    expectSameSamples(decodeAll(*decoder, 10 * 44100, &ended), mpg123Samples(path));
    EXPECT_TRUE(ended);
}

// A stream decoded to its end (at most maxFrames), with what was written to
// stderr meanwhile.
struct QuietDecode {
    std::unique_ptr<engine::Decoder> decoder;
    DecoderError error = DecoderError::Unknown;
    bool ended = false;
    std::vector<int16_t> samples;
    std::string stderrText;
};

QuietDecode decodeCapturingStderr(const std::string &path, size_t maxFrames) {
    QuietDecode r;
    testing::internal::CaptureStderr();
    r.decoder = engine::openStreamDecoder(path.c_str(), r.error);
    if (r.decoder)
        r.samples = decodeAll(*r.decoder, maxFrames, &r.ended);
    r.stderrText = testing::internal::GetCapturedStderr();
    return r;
}

// Damage in the middle of the frames: skipped where a resync finds the next
// frame, otherwise the stream ends there, as with mpg123; nothing is
// written to stderr either way.
struct Damage {
    const char *name;
    size_t bytes;
    bool noise; // random bytes; otherwise zeros
};

void PrintTo(const Damage &c, std::ostream *os) { *os << c.name; }

class DamagedMp3 : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedMp3, DecodesLikeMpg123Silently) {
    if (!toolsPresent())
        GTEST_SKIP() << "lame and mpg123 are needed to make and check MP3 fixtures";
    const Damage &c = GetParam();
    TempDir dir;
    const std::string path = encodeMp3(dir, "damaged.mp3", "", 44100, 2, 3.0);
    Bytes bytes = readBytes(path);
    const Bytes noise = randomBytes(c.bytes, 7);
    for (size_t i = 0; i < c.bytes; ++i)
        bytes[bytes.size() / 2 + i] = c.noise ? noise[i] : 0;
    writeBytes(path, bytes);

    const QuietDecode r = decodeCapturingStderr(path, 10 * 44100);
    const std::vector<int16_t> &ours = r.samples;
    const bool ended = r.ended;
    EXPECT_EQ(r.stderrText, "");
    ASSERT_TRUE(r.decoder) << "error " << r.error;
    EXPECT_TRUE(ended);
    expectSameSamples(ours, mpg123Samples(path));
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedMp3,
                         ::testing::Values(Damage{"ZerosThenResync", 600, false},
                                           Damage{"NoiseBeyondResync", 3000, true}),
                         [](const ::testing::TestParamInfo<Damage> &info) { return std::string(info.param.name); });

// Frames of another rate and channel count after the first ones (files
// joined end to end, or damage that passes for a header) do not change the
// stream's format, nor end it: they are converted, and decoding goes on.
TEST(Mp3Decoder, LaterFramesOfAnotherFormatKeepTheStreamsFormat) {
    if (!toolsPresent())
        GTEST_SKIP() << "lame and mpg123 are needed to make and check MP3 fixtures";
    TempDir dir;
    const std::string first = encodeMp3(dir, "first.mp3", "-t", 44100, 2, 1.0);
    const std::vector<int16_t> firstAlone = mpg123Samples(first);
    Bytes bytes = readBytes(first);
    const Bytes second = readBytes(encodeMp3(dir, "second.mp3", "-t", 22050, 1, 1.0));
    bytes.insert(bytes.end(), second.begin(), second.end());
    const std::string path = dir.file("joined.mp3");
    writeBytes(path, bytes);

    const QuietDecode r = decodeCapturingStderr(path, 10 * 44100);
    const std::vector<int16_t> &ours = r.samples;
    const bool ended = r.ended;
    EXPECT_EQ(r.stderrText, "");
    ASSERT_TRUE(r.decoder) << "error " << r.error;
    EXPECT_EQ(r.decoder->sampleRate(), 44100u);
    EXPECT_EQ(r.decoder->channelCount(), 2u);
    EXPECT_TRUE(ended);
    // Both seconds (each with the encoder's padding, untrimmed without a
    // LAME tag), the first exactly as decoded on its own.
    EXPECT_NEAR(static_cast<double>(ours.size()) / 2, 2.0 * 44100, 0.2 * 44100);
    ASSERT_GE(ours.size(), firstAlone.size());
    expectSameSamples(std::vector<int16_t>(ours.begin(), ours.begin() + static_cast<long>(firstAlone.size())),
                      firstAlone);
}

// ID3v2 tags, one after another, reaching past the first 64 KB that are
// looked at for MPEG frames: still decoded as MPEG.
TEST(Mp3Decoder, BehindTagsLongerThanTheLookAhead) {
    if (!toolsPresent())
        GTEST_SKIP() << "lame and mpg123 are needed to make and check MP3 fixtures";
    TempDir dir;
    const Bytes mp3 = readBytes(encodeMp3(dir, "plain.mp3", "", 44100, 2, 0.5));
    Bytes bytes;
    for (uint32_t tagBytes : {100000u, 2000u}) {
        const Bytes header = {'I', 'D', '3', 3, 0, 0,
                              static_cast<unsigned char>((tagBytes >> 21) & 127),
                              static_cast<unsigned char>((tagBytes >> 14) & 127),
                              static_cast<unsigned char>((tagBytes >> 7) & 127),
                              static_cast<unsigned char>(tagBytes & 127)};
        bytes.insert(bytes.end(), header.begin(), header.end());
        bytes.resize(bytes.size() + tagBytes, 0);
    }
    bytes.insert(bytes.end(), mp3.begin(), mp3.end());
    const std::string path = dir.file("long tags.audio");
    writeBytes(path, bytes);
    DecoderError error = DecoderError::Unknown;
    auto decoder = engine::openStreamDecoder(path.c_str(), error);
    ASSERT_TRUE(decoder) << "error " << error;
    expectSameSamples(decodeAll(*decoder, 1000000), mpg123Samples(path));
}

// A module can carry MPEG frames (MO3 stores samples as MP3); named .mp3 it
// must still not pass for an MP3 stream.
TEST(Mp3Decoder, ModuleCarryingMpegFramesIsNotAStream) {
    if (!toolsPresent())
        GTEST_SKIP() << "lame and mpg123 are needed to make and check MP3 fixtures";
    TempDir dir;
    const Bytes frames = readBytes(encodeMp3(dir, "inner.mp3", "-t", 44100, 2, 0.5));
    const std::string path = dir.file("module.mp3");
    writeBytes(path, tinyModule(frames));
    DecoderError error = DecoderError::Unknown;
    EXPECT_FALSE(engine::openStreamDecoder(path.c_str(), error));
    EXPECT_EQ(error, DecoderError::Format);
    EXPECT_TRUE(engine::openModuleDecoder(path.c_str(), 44100, false, true, error));
    EXPECT_EQ(error, DecoderError::None);
}

} // namespace
