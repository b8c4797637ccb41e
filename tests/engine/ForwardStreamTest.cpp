// Streams read forward through the caller's procedures (a pipe): the same
// frames as the file gives, a length nobody knows, seeks only ahead, and the
// close procedure called once whatever happens.
#include "DecoderFixtures.h"
#include "EngineFixtures.h"
#include "audio_engine.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace engtest;

namespace {

// An input in memory handed out in small, uneven pieces, as a pipe does.
struct PipedBytes {
    // The whole input, handed out from the front.
    dectest::Bytes bytes;
    // Offset of the next byte to hand out.
    size_t next = 0;
    // Largest size of the next piece; it changes after each read.
    size_t piece = 1000;
    // When set, every read reports failure.
    bool failAtOnce = false;
    // How many times the close procedure ran.
    int closes = 0;
};

uint32_t ReadPiece(void *buffer, uint32_t length, void *user) {
    auto &in = *static_cast<PipedBytes *>(user);
    // UINT32_MAX is returned as the read failure.
    if (in.failAtOnce)
        return UINT32_MAX;
    // The piece is the smallest of the request, piece and what remains. Once every byte is out,
    // the read returns 0, which marks the end of the input.
    const size_t n = std::min({static_cast<size_t>(length), in.piece, in.bytes.size() - in.next});
    if (n > 0)
        std::memcpy(buffer, in.bytes.data() + in.next, n);
    in.next += n;
    // Starting from 1000, the pieces are 1777, 2554, 3331, then 3331 % 3000 + 777 = 1108, and so
    // on.
    in.piece = in.piece % 3000 + 777; // never the same size twice in a row
    return static_cast<uint32_t>(n);
}

void CountClose(void *user) { ++static_cast<PipedBytes *>(user)->closes; }

// Only close and read are given, with no length or seek procedure.
const BASS_FILEPROCS Procedures = {CountClose, nullptr, ReadPiece, nullptr};

class ForwardStreamTest : public ::testing::Test {
protected:
    // The test signal as a file of the given kind ("wav", "flac", "aiff",
    // "ogg", or "mp3" through lame).
    std::string source(const std::string &kind) {
        const std::string base = dir.file("source");
        // Two seconds of stereo at 44100 Hz, seed 7.
        const auto signal = noise(44100 * 2, 2, 7);
        if (kind == "mp3") {
            WriteWav16(base + ".wav", 44100, 2, signal);
            // Both paths are shell-quoted, because the command goes through the shell.
            const std::string command = std::string(LAME_EXECUTABLE) + " --quiet -b 128 " +
                                        dectest::shellQuote(base + ".wav") + " " + dectest::shellQuote(base + ".mp3");
            EXPECT_TRUE(dectest::runCommand(command, nullptr)) << command;
            return base + ".mp3";
        }
        // Any kind other than wav, flac or aiff is written as Ogg Vorbis.
        const int format = kind == "wav"    ? SF_FORMAT_WAV | SF_FORMAT_PCM_16
                           : kind == "flac" ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16
                           : kind == "aiff" ? SF_FORMAT_AIFF | SF_FORMAT_PCM_16
                                            : SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        testsupport::WriteSoundFile(base + "." + kind, format, 44100, 2, signal);
        return base + "." + kind;
    }
    TempDir dir;
    DeviceGuard guard;
};

TEST_F(ForwardStreamTest, GivesTheFramesOfTheFileWithoutALength) {
    // When LAME_EXECUTABLE contains NOTFOUND, the mp3 case is skipped.
    const bool haveLame = std::string(LAME_EXECUTABLE).find("NOTFOUND") == std::string::npos;
    for (const char *kind : {"wav", "flac", "aiff", "ogg", "mp3"}) {
        SCOPED_TRACE(kind);
        if (std::string(kind) == "mp3" && !haveLame)
            continue;
        const std::string path = source(kind);
        HSTREAM file = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
        ASSERT_NE(file, 0u);
        // The reference is the file stream's decode of the same file, not the signal itself, so
        // lossy formats compare as well.
        const std::vector<int16_t> expected = readAll(file, 4096);
        BASS_StreamFree(file);

        PipedBytes in;
        in.bytes = dectest::readBytes(path);
        HSTREAM piped = BASS_StreamCreateFileUser(STREAMFILE_BUFFER, BASS_STREAM_DECODE, &Procedures, &in);
        ASSERT_NE(piped, 0u) << BASS_ErrorGetCode();
        // With no length procedure, the length is ~0 and the error is BASS_ERROR_NOTAVAIL.
        EXPECT_EQ(BASS_ChannelGetLength(piped, BASS_POS_BYTE), ~uint64_t(0));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(piped, &info));
        EXPECT_EQ(info.freq, 44100u);
        EXPECT_EQ(info.chans, 2u);
        // 3000-byte reads are cut differently from both the 4096 bytes above and ReadPiece's
        // pieces.
        const std::vector<int16_t> got = readAll(piped, 3000);
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "the frames differ";
        // The input is only closed when the stream is freed, and then exactly once.
        EXPECT_EQ(in.closes, 0);
        EXPECT_TRUE(BASS_StreamFree(piped));
        EXPECT_EQ(in.closes, 1);
    }
}

TEST_F(ForwardStreamTest, SeeksOnlyAheadByDecodingUpToThePlace) {
    const std::string path = source("flac");
    HSTREAM file = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
    const std::vector<int16_t> whole = readAll(file, 4096);
    BASS_StreamFree(file);

    PipedBytes in;
    in.bytes = dectest::readBytes(path);
    HSTREAM s = BASS_StreamCreateFileUser(STREAMFILE_BUFFER, BASS_STREAM_DECODE, &Procedures, &in);
    ASSERT_NE(s, 0u);
    // 0.7 s × 44100 = 30870 frames, × 4 bytes = 123480.
    const uint64_t at = BASS_ChannelSeconds2Bytes(s, 0.7);
    EXPECT_EQ(at, 30870u * 4);
    ASSERT_TRUE(BASS_ChannelSetPosition(s, at, BASS_POS_BYTE)) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), at);
    int16_t frames[2 * 100];
    ASSERT_EQ(BASS_ChannelGetData(s, frames, sizeof frames), sizeof frames);
    // 200 samples are 100 frames, so the position is now frame 30970.
    EXPECT_TRUE(std::equal(frames, frames + 200, whole.begin() + 2 * 30870)) << "the frames from 30870 on";

    // Going back to frame 30870 from 30970 is refused.
    EXPECT_FALSE(BASS_ChannelSetPosition(s, at, BASS_POS_BYTE)) << "behind what has been read";
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    ASSERT_EQ(BASS_ChannelGetData(s, frames, 4), 4u) << "a refused seek changes nothing";
    // The next frame is still 30970, so the refused seek consumed nothing.
    EXPECT_EQ(frames[0], whole[2 * 30970]);

    // Three seconds lies past the end of the two-second signal.
    EXPECT_FALSE(BASS_ChannelSetPosition(s, 44100u * 3 * 4, BASS_POS_BYTE)) << "beyond the end";
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    // After the refused seek, the next read reports the end.
    EXPECT_EQ(BASS_ChannelGetData(s, frames, 4), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    BASS_StreamFree(s);
    EXPECT_EQ(in.closes, 1);
}

TEST_F(ForwardStreamTest, RefusesWhatItCannotOpenAndClosesTheInputOnce) {
    // With a device present, a non-decoding stream must still be refused with BASS_ERROR_NOTAVAIL.
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    const dectest::Bytes wav = dectest::readBytes(source("wav"));
    const BASS_FILEPROCS noRead = {CountClose, nullptr, nullptr, nullptr};
    struct Case {
        const char *name;
        uint32_t system, flags;
        const BASS_FILEPROCS *procs;
        dectest::Bytes bytes;
        bool failAtOnce;
        int error;
    } cases[] = {
        {"another system", 0, BASS_STREAM_DECODE, &Procedures, wav, false, BASS_ERROR_ILLPARAM},
        {"another flag", STREAMFILE_BUFFER, BASS_STREAM_DECODE | BASS_SAMPLE_LOOP, &Procedures, wav,
         false, BASS_ERROR_ILLPARAM},
        {"no read procedure", STREAMFILE_BUFFER, BASS_STREAM_DECODE, &noRead, wav, false,
         BASS_ERROR_ILLPARAM},
        {"a playing channel", STREAMFILE_BUFFER, 0, &Procedures, wav, false, BASS_ERROR_NOTAVAIL},
        {"nothing at all",
         STREAMFILE_BUFFER,
         BASS_STREAM_DECODE,
         &Procedures,
         {},
         false,
         BASS_ERROR_FORMAT},
        {"no sound", STREAMFILE_BUFFER, BASS_STREAM_DECODE, &Procedures,
         dectest::randomBytes(100000, 3), false, BASS_ERROR_FORMAT},
        // libsndfile would look for the next chunk for ever past the end
        // of a pipe (found by fuzzing).
        {"a header that ends in its chunks",
         STREAMFILE_BUFFER,
         BASS_STREAM_DECODE,
         &Procedures,
         {'R', 'I', 'F', 'F', 0x33, 8, 0, 0, 'W', 'A', 'V', 'E', 'I', 'N', 'F', 'O', 0},
         false,
         BASS_ERROR_FORMAT},
        {"a module", STREAMFILE_BUFFER, BASS_STREAM_DECODE, &Procedures, dectest::tinyModule(),
         false, BASS_ERROR_FORMAT},
        {"unreadable", STREAMFILE_BUFFER, BASS_STREAM_DECODE, &Procedures, wav, true,
         BASS_ERROR_FILEOPEN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipedBytes in;
        in.bytes = c.bytes;
        in.failAtOnce = c.failAtOnce;
        // Each refusal must call the close procedure exactly once, even when nothing was read.
        EXPECT_EQ(BASS_StreamCreateFileUser(c.system, c.flags, c.procs, &in), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), c.error);
        EXPECT_EQ(in.closes, 1);
    }
    // Without procedures there is nothing to close, and the call is refused with
    // BASS_ERROR_ILLPARAM.
    EXPECT_EQ(BASS_StreamCreateFileUser(STREAMFILE_BUFFER, BASS_STREAM_DECODE, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
}

} // namespace
