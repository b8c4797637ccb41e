// The output volume's arithmetic: each sample times the volume, rounded to
// the nearest integer with halves to even, and untouched at exactly 1.
#include "SampleConversion.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ScaleSamples, RoundsHalvesToEvenAndLeavesFullVolumeAlone) {
    const std::vector<int16_t> in = {0, 1, -1, 2, 3, -3, 5, 32767, -32768, 12345, -12345};
    const struct {
        float volume;
        std::vector<int16_t> out;
    } cases[] = {
        {1.0f, in},
        {0.5f, {0, 0, 0, 1, 2, -2, 2, 16384, -16384, 6172, -6172}},
        {0.25f, {0, 0, 0, 0, 1, -1, 1, 8192, -8192, 3086, -3086}},
        {0.0f, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Just under 1: the largest samples move by one.
        {0.99999f, {0, 1, -1, 2, 3, -3, 5, 32767, -32768, 12345, -12345}},
        {0.9999f, {0, 1, -1, 2, 3, -3, 5, 32764, -32765, 12344, -12344}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.volume);
        std::vector<int16_t> samples = in;
        engine::scaleSamples(samples.data(), samples.size(), c.volume);
        EXPECT_EQ(samples, c.out);
    }
}

} // namespace
