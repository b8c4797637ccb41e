// The table of sample formats through eqrender with no stage switched on:
// what it writes is sox's 16-bit reading of the input within one step, and
// clipped at the limits beyond full scale.
#include <gtest/gtest.h>

#include "RenderFixtures.h"
#include "SampleFormats.h"

namespace {

using testsupport::SampleFormat;

class SampleFormatRender : public ::testing::TestWithParam<SampleFormat> {};

TEST_P(SampleFormatRender, RendersTheInputAtItsLevel) {
    const SampleFormat &format = GetParam();
    TempDir dir;
    const size_t frames = 20011;
    const std::string input = dir.file(format.fileName);
    testsupport::WriteSampleFormatFile(input, format, frames);
    const ProcessResult run = RunEqrender({input, dir.file("out.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    const Pcm output = ReadWav(dir.file("out.wav"));
    EXPECT_EQ(output.rate, 44100);
    EXPECT_EQ(output.channels, 2);
    EXPECT_EQ(testsupport::CompareWithReference(
                  output.samples, testsupport::SoxSixteenBit(input, format, dir.path()),
                  testsupport::SampleFormatSignal(format, frames)),
              "");
}

INSTANTIATE_TEST_SUITE_P(Formats, SampleFormatRender,
                         ::testing::ValuesIn(testsupport::SampleFormats()),
                         [](const ::testing::TestParamInfo<SampleFormat> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
