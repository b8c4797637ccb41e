// The engine's output thread allocates nothing while channels play: every
// allocation made on the thread that calls the DSP procedures is counted
// (malloc and friends are replaced in this program), while the window side
// adds and removes procedures and changes the playback rate.
#include "EngineFixtures.h"
#include "EqualizerSettings.h"
#include "JournalRecorder.h"
#include "SampleFormats.h"
#include "StageSet.h"
#include "StageSwitch.h"
#include "audio_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
}

namespace {
thread_local bool tOutputThread = false;
std::atomic<uint64_t> gOutputThreadAllocations{0};

void noteAllocation() {
    if (tOutputThread)
        gOutputThreadAllocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C" {
void *malloc(size_t n) {
    noteAllocation();
    return __libc_malloc(n);
}
void *calloc(size_t a, size_t b) {
    noteAllocation();
    return __libc_calloc(a, b);
}
void *realloc(void *p, size_t n) {
    noteAllocation();
    return __libc_realloc(p, n);
}
void *aligned_alloc(size_t align, size_t n) {
    noteAllocation();
    return __libc_memalign(align, n);
}
int posix_memalign(void **out, size_t align, size_t n) {
    noteAllocation();
    *out = __libc_memalign(align, n);
    return *out ? 0 : 12;
}
}

using namespace engtest;
using namespace std::chrono_literals;

namespace {

std::atomic<uint64_t> gMarkerCalls{0};

void markerDsp(HDSP, HCHANNEL, void *, uint32_t, void *) {
    tOutputThread = true;
    gMarkerCalls.fetch_add(1);
}

void passDsp(HDSP, HCHANNEL, void *, uint32_t, void *) {}

bool waitCalls(uint64_t atLeast) {
    for (int i = 0; i < 5000 && gMarkerCalls.load() < atLeast; ++i)
        std::this_thread::sleep_for(1ms);
    return gMarkerCalls.load() >= atLeast;
}

TEST(OutputThreadAllocation, NoneWhilePlayingAndWhileTheWindowSideChangesThings) {
    TempDir dir;
    DeviceGuard guard;
    std::string wav = dir.file("long.wav");
    WriteWav16(wav, 44100, 2, noise(44100 * 10, 2, 31));
    std::string mono = dir.file("mono48.wav");
    WriteWav16(mono, 48000, 1, noise(48000 * 10, 1, 32));
    // Read as doubles through the decoder's own buffer, converted per block.
    const testsupport::SampleFormat &floatFormat = testsupport::SampleFormatNamed("WavFloat");
    std::string floats = dir.file(floatFormat.fileName);
    testsupport::WriteSampleFormatFile(floats, floatFormat, 44100 * 10);

    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    ASSERT_TRUE(BASS_Start());
    HSTREAM a = BASS_StreamCreateFile(0, wav.c_str(), 0, 0, 0);
    HSTREAM b = BASS_StreamCreateFile(0, mono.c_str(), 0, 0, 0); // resampled from 48000
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_NE(BASS_ChannelSetDSP(a, markerDsp, nullptr, 100), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(a, 0));
    ASSERT_TRUE(BASS_ChannelPlay(b, 0));
    // The first blocks may find the decoders setting themselves up.
    ASSERT_TRUE(waitCalls(5));
    const uint64_t before = gOutputThreadAllocations.load();

    for (int round = 0; round < 5; ++round) {
        HDSP d = BASS_ChannelSetDSP(a, passDsp, nullptr, 0);
        HDSP e = BASS_ChannelSetDSP(b, passDsp, nullptr, 0);
        // Known gap: below about 1500 Hz (a ratio above about 30) libsoxr still
        // grows its own buffers in the first blocks after a rate change.
        ASSERT_TRUE(BASS_ChannelSetAttribute(a, BASS_ATTRIB_FREQ, round % 2 ? 30000.0f : 2000.0f));
        ASSERT_TRUE(BASS_ChannelSetAttribute(b, BASS_ATTRIB_FREQ, 100000.0f / (round + 1)));
        ASSERT_TRUE(waitCalls(gMarkerCalls.load() + 4));
        BASS_ChannelRemoveDSP(a, d);
        BASS_ChannelRemoveDSP(b, e);
    }
    HSTREAM c = BASS_StreamCreateFile(0, wav.c_str(), 0, 0, 0);
    HSTREAM f = BASS_StreamCreateFile(0, floats.c_str(), 0, 0, 0);
    ASSERT_NE(f, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(c, 0));
    ASSERT_TRUE(BASS_ChannelPlay(f, 0));
    ASSERT_TRUE(waitCalls(gMarkerCalls.load() + 4));
    BASS_StreamFree(c);
    BASS_StreamFree(f);
    ASSERT_TRUE(waitCalls(gMarkerCalls.load() + 4));

    EXPECT_EQ(gOutputThreadAllocations.load(), before);
}

// The output thread measures every block it sends and hands the levels over
// while the window side reads them: neither allocates on the output thread.
TEST(OutputThreadAllocation, NoneWhileTheLevelsAreHandedOver) {
    TempDir dir;
    DeviceGuard guard;
    std::vector<int16_t> loud = noise(44100 * 10, 2, 33);
    for (size_t i = 0; i < loud.size(); i += 50)
        loud[i] = 32767; // something to count as clipped in every block
    std::string wav = dir.file("loud.wav");
    WriteWav16(wav, 44100, 2, loud);

    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    ASSERT_TRUE(BASS_Start());
    HSTREAM a = BASS_StreamCreateFile(0, wav.c_str(), 0, 0, 0);
    ASSERT_NE(a, 0u);
    ASSERT_NE(BASS_ChannelSetDSP(a, markerDsp, nullptr, 100), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(a, 0));
    ASSERT_TRUE(waitCalls(gMarkerCalls.load() + 5));
    BASS_OUTPUTLEVELS levels{};
    ASSERT_TRUE(BASS_GetOutputLevels(&levels));
    const uint64_t before = gOutputThreadAllocations.load();

    uint64_t frames = 0, clipped = 0;
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(waitCalls(gMarkerCalls.load() + 1));
        ASSERT_TRUE(BASS_GetOutputLevels(&levels));
        frames += levels.frames;
        clipped += levels.clipped;
    }
    EXPECT_GT(frames, 0u);
    EXPECT_GT(clipped, 0u);
    EXPECT_EQ(gOutputThreadAllocations.load(), before);
}

// The journal of what is heard: the output thread tells it of every block,
// rate, seek and output volume and the stages tell it their parameters,
// while the window side switches stages, moves parameters, the pitch, the
// volume and the position, and drains it.
TEST(OutputThreadAllocation, NoneWhileTheJournalRecords) {
    TempDir dir;
    DeviceGuard guard;
    std::string wav = dir.file("journal.wav");
    WriteWav16(wav, 44100, 2, noise(44100 * 10, 2, 34));
    {
        StageSet stages;
        JournalRecorder recorder(stages);
        ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
        ASSERT_TRUE(BASS_Start());
        HSTREAM a = BASS_StreamCreateFile(0, wav.c_str(), 0, 0, 0);
        ASSERT_NE(a, 0u);
        const int32_t centred[10] = {};
        ApplyEqualizerPositions(stages.equalizer, centred, 0, 100);
        recorder.Begin(a, wav);
        ASSERT_TRUE(recorder.HasJournal());
        ASSERT_NE(BASS_ChannelSetDSP(a, markerDsp, nullptr, 100), 0u);
        for (int s = 0; s < StageCount; ++s)
            ASSERT_NE(SwitchStageOn(stages.Slot(static_cast<StageId>(s)), a), 0u);
        ASSERT_TRUE(BASS_ChannelPlay(a, 0));
        ASSERT_TRUE(waitCalls(gMarkerCalls.load() + 5));
        recorder.Drain();
        const uint64_t before = gOutputThreadAllocations.load();

        for (int round = 0; round < 6; ++round) {
            const int32_t bands[10] = {round, 0, -round, 0, 0, 0, 0, 0, 0, 0};
            ApplyEqualizerPositions(stages.equalizer, bands, -round, 100);
            stages.reverb.ReverbDecay = 0.1 * round;
            stages.delayEcho.EchoDelayMs = 20 * round;
            const StageId restarted = round % 2 ? StageEcho : StageReverb;
            SwitchStageOff(stages.Slot(restarted), a);
            ASSERT_NE(SwitchStageOn(stages.Slot(restarted), a), 0u);
            ASSERT_TRUE(BASS_ChannelSetAttribute(a, BASS_ATTRIB_FREQ, 30000.0f + 10000.0f * round));
            ASSERT_TRUE(BASS_SetVolume(round % 2 ? 1.0f : 0.5f));
            ASSERT_TRUE(waitCalls(gMarkerCalls.load() + 3));
            ASSERT_TRUE(BASS_ChannelSetPosition(a, 44100 * 4 * round, BASS_POS_BYTE));
            ASSERT_TRUE(waitCalls(gMarkerCalls.load() + 3));
            recorder.Drain();
        }
        EXPECT_EQ(gOutputThreadAllocations.load(), before);
        // The marker is no stage of the set: the journal says it cannot be
        // replayed, which shows that it heard the chain.
        Journal journal;
        std::string error;
        EXPECT_FALSE(recorder.Current(journal, error));
        EXPECT_NE(error.find("none of the player's stages"), std::string::npos) << error;
        BASS_Free();
    }
}

} // namespace
