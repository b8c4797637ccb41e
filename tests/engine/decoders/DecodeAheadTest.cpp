// A stream decoded in bursts ahead of its reads gives what the decoder alone
// gives: the same frames, the same positions, the same end, whatever the
// sizes of the reads and wherever it seeks (back, a little ahead into what
// it has decoded ahead, far ahead, to the end).
#include "DecodeAhead.h"
#include "DecoderFixtures.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <random>

using namespace dectest;

namespace {

class DecodeAheadTest : public ::testing::TestWithParam<int> {};

TEST_P(DecodeAheadTest, ReadsAndSeeksAsTheDecoderAlone) {
    const int channels = GetParam();
    TempDir dir;
    const std::string path = dir.file("tone.wav");
    const size_t frames = 3 * engine::kBurstFrames + 1234;
    WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, channels, testSignal(frames, channels, 3));
    DecoderError error = DecoderError::Unknown;
    auto alone = engine::openStreamDecoder(path.c_str(), error);
    auto ahead = engine::decodeAhead(engine::openStreamDecoder(path.c_str(), error));
    ASSERT_TRUE(alone && ahead);
    EXPECT_EQ(ahead->channelCount(), static_cast<uint32_t>(channels));
    EXPECT_EQ(ahead->length(), alone->length());

    std::mt19937 random(11);
    std::uniform_int_distribution<size_t> size(1, engine::kBurstFrames + 3000);
    std::uniform_int_distribution<uint64_t> place(0, frames);
    std::vector<int16_t> a((engine::kBurstFrames + 3000) * channels), b(a.size());
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        if (step % 9 == 8) {
            // Anywhere, to the end, or a little ahead.
            const uint64_t to = step % 4 == 0 ? place(random)
                                : step % 4 == 1 ? frames
                                                : std::min<uint64_t>(frames, alone->position() + place(random) % 900);
            ASSERT_EQ(ahead->seek(to), alone->seek(to)) << to;
            ASSERT_EQ(ahead->position(), alone->position());
        }
        // Sizes mostly small, as the output thread asks.
        const size_t want = step % 5 == 0 ? size(random) : 1 + size(random) % 800;
        // Either may give fewer frames than asked; both are read until they
        // have given as many or ended.
        auto readUpTo = [&](engine::Decoder &d, std::vector<int16_t> &into) {
            size_t got = 0;
            while (got < want) {
                const size_t n = d.read(into.data() + got * channels, want - got);
                if (n == 0)
                    break;
                got += n;
            }
            return got;
        };
        const size_t gotA = readUpTo(*alone, a);
        ASSERT_EQ(readUpTo(*ahead, b), gotA);
        ASSERT_TRUE(std::equal(a.begin(), a.begin() + gotA * channels, b.begin()));
        ASSERT_EQ(ahead->position(), alone->position());
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, DecodeAheadTest, ::testing::Values(1, 2, 6));

} // namespace
