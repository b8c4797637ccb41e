// Files that are missing, unreadable, not audio, cut short or lying in their
// headers: a clear error (or the part that is there, then the end), quietly
// and in bounded time, from both openers.
#include "DecoderFixtures.h"

#include "audio_engine.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace dectest;

namespace {

// Writes v little-endian over four existing bytes; b must already hold at least at + 4 bytes.
void put32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// A canonical 44-byte PCM WAV header followed by the given data bytes.
Bytes wavFile(uint16_t channels, uint32_t rate, uint32_t claimedDataBytes, const Bytes &data) {
    Bytes b(44, 0);
    std::memcpy(&b[0], "RIFF", 4);
    // The RIFF size is 36 plus the claimed data size, clamped to the 32-bit maximum when that sum
    // would overflow; e.g. a claim of 0xFFFFFFF0 gives 0xFFFFFFFF.
    put32(b, 4, claimedDataBytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : 36 + claimedDataBytes);
    std::memcpy(&b[8], "WAVEfmt ", 8);
    put32(b, 16, 16);
    b[20] = 1; // PCM
    b[22] = static_cast<unsigned char>(channels);
    b[23] = static_cast<unsigned char>(channels >> 8);
    put32(b, 24, rate);
    put32(b, 28, rate * channels * 2);
    // The block alignment is two bytes per channel, written as the low byte only.
    b[32] = static_cast<unsigned char>(channels * 2);
    b[34] = 16;
    std::memcpy(&b[36], "data", 4);
    put32(b, 40, claimedDataBytes);
    // The data is appended whatever the claim says, so the header can promise more bytes than
    // follow.
    b.resize(44 + data.size());
    std::copy(data.begin(), data.end(), b.begin() + 44);
    return b;
}

Bytes text() {
    const char *t = "This is a plain text file, not audio.\nSecond line.\n";
    return Bytes(t, t + std::strlen(t));
}

Bytes mpegSyncThenJunk() {
    Bytes b = {0xFF, 0xFB, 0x90, 0x00};
    // The junk is seeded, so the file's bytes are the same on every run.
    Bytes junk = randomBytes(5000, 2);
    b.insert(b.end(), junk.begin(), junk.end());
    return b;
}

Bytes id3TagThenText() {
    // The last size byte says 20 bytes of tag body, which the resize to 30 fills with zeros, so
    // the tag ends where the text begins.
    Bytes b = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    b.resize(30, 0);
    Bytes t = text();
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

// One refused input, with the error that each opener is expected to report on its own.
struct Refused {
    const char *name;
    const char *fileName;
    std::function<Bytes()> content; // empty: no regular file (see the name)
    DecoderError streamError;
    DecoderError moduleError;
};

// Lets gtest print the case by name in failure messages.
void PrintTo(const Refused &c, std::ostream *os) { *os << c.name; }

class RefusedInput : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedInput, BothOpenersFailWithTheRightCodeAndNothingOnStderr) {
    const Refused &c = GetParam();
    TempDir dir;
    const std::string path = dir.file(c.fileName);
    // Cases with no content are made by name: a directory or a FIFO, while MissingPath creates
    // nothing at all.
    if (c.content) {
        writeBytes(path, c.content());
    } else if (std::string(c.name) == "Directory") {
        std::filesystem::create_directory(path);
    } else if (std::string(c.name) == "NamedPipe") {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); // opening it for reading would wait for a writer
    }

    // Both errors start as Unknown, so an opener that returns without setting its error fails the
    // comparison.
    DecoderError streamError = DecoderError::Unknown, moduleError = DecoderError::Unknown;
    // Both opens run inside the capture, so anything a library prints to stderr while refusing the
    // file fails the test.
    testing::internal::CaptureStderr();
    auto stream = engine::openStreamDecoder(path.c_str(), streamError);
    auto module = engine::openModuleDecoder(path.c_str(), 44100, true, true, moduleError);
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(stream);
    EXPECT_EQ(streamError, c.streamError);
    EXPECT_FALSE(module);
    EXPECT_EQ(moduleError, c.moduleError);
    EXPECT_EQ(stderrText, "");
}

// The 400 claimed bytes are all present; only the channel count and rate in the header change
// between cases.
Bytes tinyWavBytes(uint16_t channels, uint32_t rate) { return wavFile(channels, rate, 400, Bytes(400, 1)); }

// Cuts the 44-byte header short; 30 stops inside the fmt chunk.
Bytes wavHead(size_t bytes) {
    Bytes b = tinyWavBytes(2, 44100);
    b.resize(bytes);
    return b;
}

constexpr DecoderError FileOpen = DecoderError::FileOpen;
constexpr DecoderError Format = DecoderError::Format;

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedInput,
    ::testing::Values(
        Refused{"MissingPath", "not here.wav", nullptr, FileOpen, FileOpen},
        Refused{"Directory", "a folder.mp3", nullptr, FileOpen, FileOpen},
        Refused{"NamedPipe", "pipe.wav", nullptr, FileOpen, FileOpen},
        Refused{"EmptyFile", "empty.mp3", [] { return Bytes(); }, Format, Format},
        Refused{"TextNamedMp3", "notes.mp3", text, Format, Format},
        Refused{"TextNamedWav", "notes.wav", text, Format, Format},
        Refused{"TextNamedXm", "notes.xm", text, Format, Format},
        Refused{"RandomBytes", "noise.bin", [] { return randomBytes(100000, 1); }, Format, Format},
        Refused{"RandomBytesNamedMp3", "noise.mp3", [] { return randomBytes(100000, 9); }, Format,
                Format},
        Refused{"MpegSyncThenJunk", "sync.mp3", mpegSyncThenJunk, Format, Format},
        Refused{"Id3TagThenText", "tagged.mp3", id3TagThenText, Format, Format},
        Refused{"WavCutInsideHeader", "cut.wav", [] { return wavHead(30); }, Format, Format},
        Refused{"WavWithZeroChannels", "zero.wav", [] { return tinyWavBytes(0, 44100); }, Format,
                Format},
        Refused{"WavWithAbsurdChannels", "many.wav", [] { return tinyWavBytes(5000, 44100); },
                Format, Format},
        // One more than the mixer sums: refused, not left playing unheard.
        Refused{"WavWithNineChannels", "nine.wav", [] { return tinyWavBytes(9, 44100); }, Format,
                Format},
        Refused{"WavWithZeroRate", "still.wav", [] { return tinyWavBytes(2, 0); }, Format, Format},
        Refused{"WavWithAbsurdRate", "fast.wav", [] { return tinyWavBytes(2, 2000000000u); },
                Format, Format}),
    [](const ::testing::TestParamInfo<Refused> &info) { return std::string(info.param.name); });

// A WAV whose data stops before its header says: what is there decodes.
struct ShortWav {
    const char *name;
    uint32_t claimedDataBytes;
    size_t presentFrames;
};

void PrintTo(const ShortWav &c, std::ostream *os) { *os << c.name; }

class WavShorterThanItsHeader : public ::testing::TestWithParam<ShortWav> {};

// Each case writes presentFrames stereo frames but claims claimedDataBytes of data.
TEST_P(WavShorterThanItsHeader, DecodesThePresentFramesThenEnds) {
    const ShortWav &c = GetParam();
    TempDir dir;
    const std::string path = dir.file("short.wav");
    const std::vector<int16_t> signal = testSignal(c.presentFrames, 2, 4);
    Bytes data(signal.size() * 2);
    std::memcpy(data.data(), signal.data(), data.size()); // little-endian host
    writeBytes(path, wavFile(2, 44100, c.claimedDataBytes, data));

    DecoderError error = DecoderError::Unknown;
    auto decoder = engine::openStreamDecoder(path.c_str(), error);
    ASSERT_TRUE(decoder) << "error " << error;
    bool ended = false;
    // The limit is ten times the frames present, so it is the decoder's end, not maxFrames, that
    // stops the loop.
    EXPECT_EQ(decodeAll(*decoder, 10 * c.presentFrames, &ended), signal);
    EXPECT_TRUE(ended);
}

// TruncatedToHalf claims 20000 four-byte frames and holds 10000; ClaimsHugeData also reaches the
// RIFF-size clamp in wavFile.
INSTANTIATE_TEST_SUITE_P(Cases, WavShorterThanItsHeader,
                         ::testing::Values(ShortWav{"TruncatedToHalf", 4 * 20000, 10000},
                                           ShortWav{"ClaimsHugeData", 0xFFFFFFF0u, 10000},
                                           // Cut in the middle of a frame.
                                           ShortWav{"ClaimsOneMoreFrame", 4 * 10001, 10000}),
                         [](const ::testing::TestParamInfo<ShortWav> &info) { return std::string(info.param.name); });

TEST(TruncatedModule, IsRefusedOrPlaysWhatIsThereAndEnds) {
    const Bytes whole = tinyModule();
    TempDir dir;
    // Inside the header, inside the pattern, inside the sample data.
    for (size_t keep : {size_t(600), size_t(1084), size_t(1084 + 300), whole.size() - 20}) {
        const std::string path = dir.file("cut.mod");
        writeBytes(path, Bytes(whole.begin(), whole.begin() + static_cast<long>(keep)));
        DecoderError error = DecoderError::Unknown;
        testing::internal::CaptureStderr();
        // Looping is off, so a decoder that does open must reach its end.
        auto decoder = engine::openModuleDecoder(path.c_str(), 44100, false, true, error);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << keep;
        // Either outcome passes, but a refusal must be reported as Format.
        if (!decoder) {
            EXPECT_EQ(error, DecoderError::Format) << keep;
            continue;
        }
        bool ended = false;
        // Ten seconds is far past one pass of under a second; hitting that limit would mean the
        // decoder never ends.
        decodeAll(*decoder, 44100 * 10, &ended);
        EXPECT_TRUE(ended) << keep;
    }
}

// What a writer leaves when it is stopped before it writes the final length:
// the data chunk says 0 bytes (and the RIFF size covers the header only)
// while the audio follows. It is read to the end of the file.
TEST(WavWithUnwrittenLength, IsReadToTheEndOfTheFile) {
    struct Case {
        const char *name;
        int format;
    } cases[] = {
        {"16-bit PCM", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"float, with fact and PEAK chunks before the data", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"extensible 24-bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
    };
    const std::vector<int16_t> signal = testSignal(5000, 2, 8);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteSoundFile(dir.file("whole.wav"), c.format, 44100, 2, signal);
        Bytes bytes = readBytes(dir.file("whole.wav"));
        // std::end minus one leaves out the string's terminating NUL, so only the four tag bytes
        // are matched.
        const auto data = std::search(bytes.begin(), bytes.end(), std::begin("data"), std::end("data") - 1);
        ASSERT_NE(data, bytes.end());
        const size_t dataSizeAt = static_cast<size_t>(data - bytes.begin()) + 4;
        // The RIFF size covers everything after its own 8 bytes up to the end of the data size
        // field; e.g. a 44-byte header with the size field at 40 gives 36.
        put32(bytes, 4, static_cast<uint32_t>(dataSizeAt + 4 - 8));
        put32(bytes, dataSizeAt, 0);
        writeBytes(dir.file("unfinished.wav"), bytes);

        DecoderError error = DecoderError::Unknown;
        // The intact file, decoded the same way, is the reference, so the float and 24-bit
        // conversions do not need to match the 16-bit signal exactly.
        auto whole = engine::openStreamDecoder(dir.file("whole.wav").c_str(), error);
        ASSERT_TRUE(whole);
        const std::vector<int16_t> expected = decodeAll(*whole, 100000);
        ASSERT_EQ(expected.size(), signal.size());
        auto unfinished = engine::openStreamDecoder(dir.file("unfinished.wav").c_str(), error);
        ASSERT_TRUE(unfinished) << "error " << error;
        EXPECT_EQ(unfinished->sampleRate(), 44100u);
        EXPECT_EQ(unfinished->channelCount(), 2u);
        bool ended = false;
        EXPECT_EQ(decodeAll(*unfinished, 100000, &ended), expected);
        EXPECT_TRUE(ended);

        // With nothing after the header there is nothing to play.
        bytes.resize(dataSizeAt + 4);
        writeBytes(dir.file("empty.wav"), bytes);
        auto empty = engine::openStreamDecoder(dir.file("empty.wav").c_str(), error);
        // Refusing the file and opening it with no frames are both accepted.
        if (empty) {
            EXPECT_TRUE(decodeAll(*empty, 100000).empty());
        }
    }
}

// A module file over the size limit is refused as too large (not as out of
// memory) before it is read. The file is sparse: it takes no disk space.
TEST(ModuleOverTheSizeLimit, IsRefusedAsTooLarge) {
    TempDir dir;
    const std::string path = dir.file("huge.mod");
    writeBytes(path, tinyModule());
    // Extends the file to one byte over the limit; the added bytes are a hole, not written data.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(BASS_MUSIC_MAX_FILE_BYTES + 1)), 0);
    DecoderError error = DecoderError::Unknown;
    EXPECT_FALSE(engine::openModuleDecoder(path.c_str(), 44100, false, true, error));
    EXPECT_EQ(error, DecoderError::TooLarge);

    // Shrinking back to the module's own size on the same path shows that the earlier refusal came
    // from the size and not from the content.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(tinyModule().size())), 0);
    EXPECT_TRUE(engine::openModuleDecoder(path.c_str(), 44100, false, true, error)) << "error " << error;
}

} // namespace
