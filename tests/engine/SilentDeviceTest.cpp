// Playing on device 0: no sound, but the engine's thread runs the channels
// and their DSP procedures at the pace of real time.
#include "EngineFixtures.h"
#include "audio_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

using namespace engtest;
using namespace std::chrono_literals;

namespace {

class SilentDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        longFile = dir.file("long.wav");
        WriteWav16(longFile, 44100, 2, noise(44100 * 20, 2, 11));
        ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    }
    HSTREAM playing(const std::string &path) {
        HSTREAM s = BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
        EXPECT_NE(s, 0u);
        return s;
    }
    TempDir dir;
    // What the counting procedures write into outlives the device: the
    // guard frees the device, and with it every procedure, first.
    CallCounter counter;
    std::array<CallCounter, 6> roundCounters;
    DeviceGuard guard;
    std::string longFile;
};

TEST_F(SilentDeviceTest, DspRunsAtAboutRealTimePace) {
    HSTREAM s = playing(longFile);
    ASSERT_NE(BASS_ChannelSetDSP(s, countingDsp, &counter, 0), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(s, 0));
    ASSERT_TRUE(BASS_Start());
    ASSERT_TRUE(eventually([&] { return counter.calls.load() > 0; }));
    const uint64_t startBytes = counter.bytes.load();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double played = static_cast<double>(counter.bytes.load() - startBytes) / 176400.0;
    // Not a speed test: a silent device that ran free (or stalled) would be
    // off by far more than this.
    EXPECT_GT(played, 0.5 * seconds);
    EXPECT_LT(played, 1.5 * seconds + 0.1);
}

TEST_F(SilentDeviceTest, StreamStopsAtItsEndAndStaysValid) {
    std::string shortFile = dir.file("short.wav");
    WriteWav16(shortFile, 44100, 2, noise(4410, 2, 12));
    HSTREAM s = playing(shortFile);
    BASS_ChannelSetDSP(s, countingDsp, &counter, 0);
    ASSERT_TRUE(BASS_Start());
    EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_STOPPED); // not started yet
    ASSERT_TRUE(BASS_ChannelPlay(s, 0));
    ASSERT_TRUE(eventually([&] { return BASS_ChannelIsActive(s) == BASS_ACTIVE_STOPPED; }));
    EXPECT_EQ(counter.bytes.load(), 4410u * 4);
    BASS_CHANNELINFO info;
    EXPECT_TRUE(BASS_ChannelGetInfo(s, &info));
    EXPECT_EQ(BASS_ChannelPlay(s, 0), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_TRUE(BASS_StreamFree(s));
}

// After BASS_ChannelRemoveDSP or a free call returns, the procedure is not
// running and never runs again. The procedure takes its time so that the
// calls often land inside it.
TEST_F(SilentDeviceTest, RemovingOrFreeingEndsTheProcedure) {
    ASSERT_TRUE(BASS_Start());
    for (int round = 0; round < 6; ++round) {
        const bool byFree = round % 2 == 1;
        HSTREAM s = playing(longFile);
        CallCounter &counter = roundCounters[static_cast<size_t>(round)];
        counter.sleepMicros = 3000;
        HDSP d = BASS_ChannelSetDSP(s, countingDsp, &counter, 0);
        ASSERT_TRUE(BASS_ChannelPlay(s, 0));
        ASSERT_TRUE(eventually([&] { return counter.calls.load() >= 2; }));
        std::this_thread::sleep_for(std::chrono::microseconds(700 * round));
        if (byFree)
            ASSERT_TRUE(BASS_StreamFree(s));
        else
            ASSERT_TRUE(BASS_ChannelRemoveDSP(s, d));
        EXPECT_FALSE(counter.inside.load());
        const uint64_t calls = counter.calls.load();
        std::this_thread::sleep_for(60ms);
        EXPECT_EQ(counter.calls.load(), calls) << (byFree ? "free" : "remove");
        if (!byFree)
            BASS_StreamFree(s);
    }
}

// Without running output there is nothing to wait for: none of this may hang.
TEST_F(SilentDeviceTest, ChangesDoNotWaitForAnOutputThatIsNotRunning) {
    HSTREAM s = playing(longFile);
    HDSP d = BASS_ChannelSetDSP(s, countingDsp, &counter, 0);
    ASSERT_TRUE(BASS_ChannelPlay(s, 0));
    EXPECT_TRUE(BASS_ChannelRemoveDSP(s, d));
    d = BASS_ChannelSetDSP(s, countingDsp, &counter, 0);
    EXPECT_TRUE(BASS_StreamFree(s));
    EXPECT_EQ(counter.calls.load(), 0u);
}

TEST_F(SilentDeviceTest, RateChangesWhilePlayingKeepTheChannelRunning) {
    HSTREAM s = playing(longFile);
    BASS_ChannelSetDSP(s, countingDsp, &counter, 0);
    ASSERT_TRUE(BASS_ChannelPlay(s, 0));
    ASSERT_TRUE(BASS_Start());
    for (float rate : {100000.0f, 100.0f, 172.0f, 30000.0f, 44100.0f}) {
        ASSERT_TRUE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_FREQ, rate));
        const uint64_t before = counter.calls.load();
        ASSERT_TRUE(eventually([&] { return counter.calls.load() > before + 1; })) << rate;
        EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_PLAYING);
    }
}

void sleepyDsp(HDSP, HCHANNEL, void *, uint32_t, void *) { std::this_thread::sleep_for(2ms); }

TEST_F(SilentDeviceTest, CpuLoadCountsProcessingAndIsZeroWhenIdle) {
    ASSERT_TRUE(BASS_Start());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(BASS_GetCPU(), 0.0f);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    HSTREAM s = playing(longFile);
    // 2 ms of every 23 ms block: about 8 percent.
    BASS_ChannelSetDSP(s, sleepyDsp, nullptr, 0);
    ASSERT_TRUE(BASS_ChannelPlay(s, 0));
    std::this_thread::sleep_for(1200ms);
    const float busy = BASS_GetCPU();
    EXPECT_GT(busy, 4.0f);
    EXPECT_LT(busy, 60.0f);
    BASS_StreamFree(s);
    EXPECT_TRUE(eventually([] { return BASS_GetCPU() == 0.0f; }, 5s));
}

// The levels of what the channels give the device: every sample of a played
// file counted once, silence around it adding nothing, whatever the output
// volume (which acts after they are measured).
TEST_F(SilentDeviceTest, OutputLevelsCountEverySampleOfAPlayedFileOnce) {
    BASS_OUTPUTLEVELS levels{};
    EXPECT_EQ(BASS_GetOutputLevels(nullptr), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    ASSERT_TRUE(BASS_GetOutputLevels(&levels));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);

    std::vector<int16_t> samples(2 * 4410);
    uint64_t sumSquares = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(i % 10 == 0 ? 32767 : (i % 10 == 5 ? -32768 : -1200));
        sumSquares += static_cast<uint64_t>(int64_t{samples[i]} * samples[i]);
    }
    std::string clippedFile = dir.file("clipped.wav");
    WriteWav16(clippedFile, 44100, 2, samples);
    ASSERT_TRUE(BASS_Start());
    for (float volume : {1.0f, 0.0f}) {
        SCOPED_TRACE(volume);
        ASSERT_TRUE(BASS_SetVolume(volume));
        HSTREAM s = playing(clippedFile);
        ASSERT_TRUE(BASS_GetOutputLevels(&levels)); // from here on
        ASSERT_TRUE(BASS_ChannelPlay(s, 0));

        BASS_OUTPUTLEVELS total{};
        ASSERT_TRUE(eventually([&] {
            EXPECT_TRUE(BASS_GetOutputLevels(&levels));
            total.frames += levels.frames;
            total.sumSquares += levels.sumSquares;
            total.clipped += levels.clipped;
            total.peak = std::max(total.peak, levels.peak);
            return total.sumSquares == sumSquares && total.frames > 4410;
        })) << total.sumSquares
            << " of " << sumSquares;
        EXPECT_EQ(total.clipped, 2u * 882); // a tenth at each limit
        EXPECT_EQ(total.peak, 32768u);
        ASSERT_TRUE(eventually([&] { return BASS_ChannelIsActive(s) == BASS_ACTIVE_STOPPED; }));
        BASS_StreamFree(s);
    }
}

} // namespace

