// Streams through libsndfile: exact 16-bit round trips, the file's own rate
// and channel count, float data at a fixed scale, recognition by content,
// awkward paths, and a file that shrinks while it is being decoded.
#include "DecoderFixtures.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <limits>

using namespace dectest;

namespace {

// One stream case: the libsndfile format and the rate and channel count written into the file,
// which the decoder must then report as its own.
struct RoundTrip {
    const char *name;
    const char *fileName;
    int format;
    int rate;
    int channels;
};

// Lets googletest print a case by its name in failure messages instead of its raw bytes.
void PrintTo(const RoundTrip &c, std::ostream *os) { *os << c.name; }

class StreamRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(StreamRoundTrip, DecodesTheWrittenSamplesExactlyThenStaysEnded) {
    const RoundTrip &c = GetParam();
    TempDir dir;
    const std::string path = dir.file(c.fileName);
    // The decoded samples are compared with this same vector, so any rounding or reordering of
    // 16-bit PCM fails the test.
    const std::vector<int16_t> written = testSignal(30011, c.channels, 7);
    WriteSoundFile(path, c.format, c.rate, c.channels, written);

    DecoderError error = DecoderError::Unknown;
    auto decoder = engine::openStreamDecoder(path.c_str(), error);
    // Stops here on failure, because every later line dereferences the decoder.
    ASSERT_TRUE(decoder) << "error " << error;
    EXPECT_EQ(error, DecoderError::None);
    EXPECT_EQ(decoder->sampleRate(), static_cast<uint32_t>(c.rate));
    EXPECT_EQ(decoder->channelCount(), static_cast<uint32_t>(c.channels));
    bool ended = false;
    EXPECT_EQ(decodeAll(*decoder, 1000000, &ended), written);
    EXPECT_TRUE(ended);
    int16_t block[64];
    // Once the end is reached, each further read must still return 0 frames rather than restart or
    // fail.
    EXPECT_EQ(decoder->read(block, 8), 0u);
    EXPECT_EQ(decoder->read(block, 8), 0u);
}

// The case names come from RoundTrip::name, so each instantiated test is labelled like
// "Formats/StreamRoundTrip.WavNamedXm/…".
INSTANTIATE_TEST_SUITE_P(
    Formats, StreamRoundTrip,
    ::testing::Values(RoundTrip{"Wav44100Stereo", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
                      RoundTrip{"Wav48000Stereo", "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2},
                      RoundTrip{"Wav22050Mono", "c.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1},
                      RoundTrip{"Wav6Channels", "d.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 6},
                      RoundTrip{"Aiff", "e.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2},
                      RoundTrip{"Flac96000Mono", "f.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 96000, 1},
                      // Recognised by content, whatever the name says.
                      RoundTrip{"WavNamedXm", "song.xm", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
                      RoundTrip{"WavNamedMp3", "song.mp3", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
                      RoundTrip{"SpacesAndNonAscii", "t\xC3\xB6ne mit Sp\xC3\xA4\x63ies \xE2\x99\xAA.wav",
                                SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2}),
    [](const ::testing::TestParamInfo<RoundTrip> &info) { return std::string(info.param.name); });

TEST(StreamDecoder, FloatDataIsScaledRoundedToEvenAndSaturated) {
    const double inf = std::numeric_limits<double>::infinity();
    // One step is one 16-bit unit, so a stored value times 32768 is the expected sample before
    // rounding and clamping.
    const double step = 1.0 / 32768;
    const std::vector<double> stored = {0.0,          0.5 * step,
                                        1.5 * step,   2.5 * step,
                                        -0.5 * step,  -1.5 * step,
                                        1000 * step,  1.0,
                                        -1.0,         1.5,
                                        -1.5,         1e30,
                                        -1e30,        32766.5 * step,
                                        std::nan(""), inf,
                                        -inf,         -32767.5 * step};
    // Traced case by case: 0.5, 1.5, 2.5 and -1.5 steps round half to even to 0, 2, 2 and -2; 1.0
    // gives 32768 and clamps to 32767; 1e30 and inf clamp to the top; 32766.5 steps rounds to
    // 32766; -32767.5 steps rounds to -32768; NaN becomes 0.
    const std::vector<int16_t> expected = {0,      0,     2,      2,     0,      -2,
                                           1000,   32767, -32768, 32767, -32768, 32767,
                                           -32768, 32766, 0,      32767, -32768, -32768};
    // The same doubles go into a 32-bit float file and a 64-bit double file, and both must decode
    // to the same expected samples.
    for (int encoding : {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE}) {
        SCOPED_TRACE(encoding == SF_FORMAT_FLOAT ? "float" : "double");
        TempDir dir;
        const std::string path = dir.file("unit.wav");
        // Value-initialised so every SF_INFO field not set below is zero, since sf_open reads this
        // struct in write mode.
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | encoding;
        SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        // Frames equal samples here because the file is mono.
        ASSERT_EQ(sf_writef_double(file, stored.data(), static_cast<sf_count_t>(stored.size())),
                  static_cast<sf_count_t>(stored.size()));
        sf_close(file);

        DecoderError error = DecoderError::Unknown;
        auto decoder = engine::openStreamDecoder(path.c_str(), error);
        ASSERT_TRUE(decoder) << "error " << error;
        EXPECT_EQ(decodeAll(*decoder, 1000), expected);
    }
}

struct Lossy {
    const char *name;
    int format;
    int rate;
};

void PrintTo(const Lossy &c, std::ostream *os) { *os << c.name; }

class LossyStream : public ::testing::TestWithParam<Lossy> {};

TEST_P(LossyStream, OpensAtItsRateAndDecodesAboutItsLength) {
    const Lossy &c = GetParam();
    TempDir dir;
    const std::string path = dir.file("lossy.ogg");
    // One second of audio at the case's rate.
    const size_t frames = static_cast<size_t>(c.rate);
    WriteSoundFile(path, c.format, c.rate, 2, testSignal(frames, 2, 3));

    DecoderError error = DecoderError::Unknown;
    auto decoder = engine::openStreamDecoder(path.c_str(), error);
    ASSERT_TRUE(decoder) << "error " << error;
    EXPECT_EQ(decoder->sampleRate(), static_cast<uint32_t>(c.rate));
    EXPECT_EQ(decoder->channelCount(), 2u);
    bool ended = false;
    const std::vector<int16_t> decoded = decodeAll(*decoder, 10 * frames, &ended);
    EXPECT_TRUE(ended);
    // Lossy codecs give no exact samples, so the length is only checked to within 2%: for Vorbis,
    // 44100 frames ± 882. The size is halved because the file is stereo.
    EXPECT_NEAR(static_cast<double>(decoded.size() / 2), static_cast<double>(frames), frames * 0.02);
    int peak = 0;
    for (int16_t s : decoded)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    // Checks that the decoded audio is loud rather than silent, since its shape cannot be compared
    // exactly.
    EXPECT_GT(peak, 20000);
}

// Both lossy cases are written to an .ogg container, at 44100 Hz for Vorbis and 48000 Hz for Opus.
INSTANTIATE_TEST_SUITE_P(Formats, LossyStream,
                         ::testing::Values(Lossy{"Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
                                           Lossy{"Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000}),
                         [](const ::testing::TestParamInfo<Lossy> &info) { return std::string(info.param.name); });

TEST(StreamDecoder, FileCutShortWhileDecodingEndsTheStream) {
    TempDir dir;
    const std::string path = dir.file("shrinks.wav");
    const std::vector<int16_t> written = testSignal(40000, 2, 11);
    WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, written);
    DecoderError error = DecoderError::Unknown;
    auto decoder = engine::openStreamDecoder(path.c_str(), error);
    ASSERT_TRUE(decoder);

    std::vector<int16_t> block(2 * 1000);
    // Reads 1000 frames (2000 samples) before the cut, so the decoder is already partway through
    // the file.
    ASSERT_EQ(decoder->read(block.data(), 1000), 1000u);
    // Keeps the first 44 bytes plus 5000 four-byte stereo frames. With 1000 frames already read,
    // at most 4000 frames remain.
    std::filesystem::resize_file(path, 44 + 4 * 5000);
    bool ended = false;
    const std::vector<int16_t> rest = decodeAll(*decoder, 1000000, &ended);
    EXPECT_TRUE(ended);
    // 4000 frames at 2 channels is 8000 samples, the most that can be left after the cut.
    ASSERT_LE(rest.size(), 2u * 4000);
    // Whatever does arrive must be the written signal continuing from sample 2000, right after the
    // first block, with no gap or garbage.
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), written.begin() + 2000));
}

} // namespace
