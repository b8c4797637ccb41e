// The rules for the sound server's buffer, driven by simulated underruns on a
// simulated clock.
#include "ServerBuffer.h"

#include <gtest/gtest.h>

using engine::ServerBufferPolicy;

namespace {

// Times are in nanoseconds, the unit of the policy's clock and of kQuietNs.
constexpr int64_t kSecond = 1'000'000'000;

TEST(ServerBuffer, UnderrunsGrowItInStepsUpToTheCap) {
    ServerBufferPolicy p(48);
    EXPECT_EQ(p.currentMs(), 48u);
    int64_t t = 10 * kSecond;
    const struct {
        uint32_t ms;
        bool grows;
    } steps[] = {{96, true}, {192, true}, {200, true}, {200, false}};
    // Each underrun comes 5 s after the last and doubles the size, 48 to 96 to 192, then stops at
    // the cap of 200; onUnderrun reports false once no growth is left.
    for (const auto &step : steps) {
        EXPECT_EQ(p.onUnderrun(t), step.grows) << step.ms;
        EXPECT_EQ(p.currentMs(), step.ms);
        t += 5 * kSecond;
    }
    EXPECT_EQ(p.underruns(), 4u);
}

TEST(ServerBuffer, OneStallReportedTwiceGrowsItOnce) {
    ServerBufferPolicy p(48);
    EXPECT_TRUE(p.onUnderrun(100 * kSecond));
    // Half a second after the first, this report grows nothing but is still counted, so
    // underruns() reaches 2 while the size stays at 96.
    EXPECT_FALSE(p.onUnderrun(100 * kSecond + kSecond / 2));
    EXPECT_EQ(p.currentMs(), 96u);
    EXPECT_EQ(p.underruns(), 2u);
    EXPECT_TRUE(p.onUnderrun(102 * kSecond)); // a later stall
    EXPECT_EQ(p.currentMs(), 192u);
}

TEST(ServerBuffer, ShrinksBackStepByStepAfterALongQuietTime) {
    ServerBufferPolicy p(48);
    int64_t t = kSecond;
    p.onUnderrun(t);
    p.onUnderrun(t += 2 * kSecond);
    ASSERT_EQ(p.currentMs(), 192u);
    EXPECT_FALSE(p.onTick(t + ServerBufferPolicy::kQuietNs - 1));
    // The quiet time counts from the last underrun; each shrink halves the size and starts the
    // quiet time again, so one second later nothing shrinks.
    EXPECT_TRUE(p.onTick(t += ServerBufferPolicy::kQuietNs));
    EXPECT_EQ(p.currentMs(), 96u);
    EXPECT_FALSE(p.onTick(t + kSecond));
    EXPECT_TRUE(p.onTick(t += ServerBufferPolicy::kQuietNs));
    EXPECT_EQ(p.currentMs(), 48u);
    EXPECT_FALSE(p.onTick(t += 10 * ServerBufferPolicy::kQuietNs)) << "never below the base";
    EXPECT_EQ(p.currentMs(), 48u);
}

TEST(ServerBuffer, AnUnderrunRestartsTheQuietTime) {
    ServerBufferPolicy p(48);
    int64_t t = kSecond;
    p.onUnderrun(t);
    p.onUnderrun(t += 4 * 60 * kSecond); // grows to 192
    // The second underrun, four minutes on, sets the start of the quiet time.
    EXPECT_FALSE(p.onTick(t + ServerBufferPolicy::kQuietNs - kSecond));
    EXPECT_TRUE(p.onTick(t + ServerBufferPolicy::kQuietNs));
}

TEST(ServerBuffer, ABaseAtOrAboveTheCapNeverGrows) {
    // 250 lies above the cap, so an underrun is counted but leaves the size alone.
    ServerBufferPolicy p(250);
    EXPECT_FALSE(p.onUnderrun(kSecond));
    EXPECT_EQ(p.currentMs(), 250u);
    EXPECT_EQ(p.underruns(), 1u);
}

} // namespace
