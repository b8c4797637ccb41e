// Every sample format libsndfile reads, through a decoding channel: 16-bit
// samples at the source's level (within one step of sox's reading, clipped at
// the limits beyond full scale), the whole length, and seeks exact to the
// frame.
#include "EngineFixtures.h"
#include "SampleFormats.h"
#include "audio_engine.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace engtest;
using testsupport::SampleFormat;

namespace {

class SampleFormatChannel : public ::testing::TestWithParam<SampleFormat> {};

TEST_P(SampleFormatChannel, DecodesAtTheSourcesLevelAndSeeksToTheFrame) {
    const SampleFormat &format = GetParam();
    TempDir dir;
    DeviceGuard guard;
    const size_t frames = 20011;
    const std::string path = dir.file(format.fileName);
    testsupport::WriteSampleFormatFile(path, format, frames);
    const std::vector<int16_t> reference = testsupport::SoxSixteenBit(path, format, dir.path());

    HSTREAM s = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_ChannelGetLength(s, BASS_POS_BYTE), reference.size() * 2);
    const std::vector<int16_t> decoded = readAll(s, 4000);
    EXPECT_EQ(testsupport::CompareWithReference(decoded, reference,
                                                testsupport::SampleFormatSignal(format, frames)),
              "");

    // Backwards, then forwards, into the middle of a block of the encoding.
    for (uint64_t frame : {12345u, 777u, 19000u}) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(BASS_ChannelSetPosition(s, frame * 4, BASS_POS_BYTE)) << BASS_ErrorGetCode();
        std::vector<int16_t> after(2 * 1000);
        ASSERT_EQ(BASS_ChannelGetData(s, after.data(), 4000), 4000u);
        ASSERT_GE(decoded.size(), 2 * (frame + 1000));
        EXPECT_TRUE(
            std::equal(after.begin(), after.end(), decoded.begin() + static_cast<long>(2 * frame)));
    }
    EXPECT_TRUE(BASS_StreamFree(s));
}

INSTANTIATE_TEST_SUITE_P(Formats, SampleFormatChannel,
                         ::testing::ValuesIn(testsupport::SampleFormats()),
                         [](const ::testing::TestParamInfo<SampleFormat> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
