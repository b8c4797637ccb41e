// The contract of every operation: error codes, handles, the information
// record, byte counts, the device.
#include "DecoderFixtures.h"
#include "EngineFixtures.h"
#include "audio_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <thread>

using namespace engtest;

namespace {

class ContractTest : public ::testing::Test {
protected:
    void SetUp() override {
        stereo44 = dir.file("stereo44.wav");
        WriteWav16(stereo44, 44100, 2, noise(4410, 2, 1));
        mono48 = dir.file("mono48.wav");
        WriteWav16(mono48, 48000, 1, noise(4800, 1, 2));
    }
    TempDir dir;
    DeviceGuard guard;
    std::string stereo44, mono48;
};

void dummyDsp(HDSP, HCHANNEL, void *, uint32_t, void *) {}
void dummySync(HSYNC, HCHANNEL, uint32_t, void *) {}

// A failed call leaves an error code behind, and this checks that a successful version query
// replaces it with BASS_OK. The version word's top 16 bits are compared, so the low half may hold
// anything.
TEST_F(ContractTest, VersionWordCarriesTheInterfaceVersion) {
    BASS_StreamFree(0); // leaves an error behind
    EXPECT_EQ(BASS_GetVersion() >> 16, 0x0204u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
}

// Before any device is opened, each device-level call fails with BASS_ERROR_INIT and returns its
// own failure value: 0 for the boolean calls, 0.0 for the CPU load and -1.0 for the volume. A
// stream meant for playback is refused in the same way, while a decoding stream opens and leaves
// BASS_OK.
TEST_F(ContractTest, DeviceOperationsNeedInit) {
    EXPECT_EQ(BASS_Start(), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_EQ(BASS_Free(), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_EQ(BASS_GetCPU(), 0.0f);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    BASS_OUTPUTLEVELS levels{};
    EXPECT_EQ(BASS_GetOutputLevels(&levels), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_EQ(BASS_SetVolume(0.5f), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_EQ(BASS_GetVolume(), -1.0f);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_EQ(BASS_StreamCreateFile(0, stereo44.c_str(), 0, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    // Decoding channels need no device.
    HSTREAM s = BASS_StreamCreateFile(0, stereo44.c_str(), 0, 0, BASS_STREAM_DECODE);
    EXPECT_NE(s, 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    EXPECT_TRUE(BASS_StreamFree(s));
}

// Any device number other than 0 and 1 gives BASS_ERROR_DEVICE, down to INT_MIN. Once device 0 is
// open, asking for either 0 or 1 again gives BASS_ERROR_ALREADY, so only one device is open at a
// time. A second Free has nothing to close and reports BASS_ERROR_INIT.
TEST_F(ContractTest, OnlyDevicesZeroAndOneExist) {
    for (int device : {-1, 2, 3, 100, std::numeric_limits<int>::min()}) {
        EXPECT_EQ(BASS_Init(device, 44100, 0, nullptr, nullptr), 0) << device;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE) << device;
    }
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    for (int device : {0, 1}) {
        EXPECT_EQ(BASS_Init(device, 44100, 0, nullptr, nullptr), 0);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    }
    EXPECT_TRUE(BASS_Start());
    EXPECT_TRUE(BASS_Free());
    EXPECT_EQ(BASS_Free(), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    // A freed device can be opened again.
    EXPECT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
}

// Sets an environment variable for the life of the object, then puts back
// what was there.
class ScopedEnv {
public:
    // The old value is copied into saved_ before setenv runs, because setenv may invalidate the
    // pointer getenv returned. name_ keeps the caller's pointer, so the name must outlive the
    // object; every use here passes a string literal.
    ScopedEnv(const char *name, const std::string &value) : name_(name) {
        const char *old = std::getenv(name);
        hadValue_ = old != nullptr;
        if (old)
            saved_ = old;
        setenv(name, value.c_str(), 1);
    }
    // Runs in reverse order of construction, so nested ScopedEnv objects put the environment back
    // layer by layer.
    ~ScopedEnv() {
        if (hadValue_)
            setenv(name_, saved_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char *name_;
    bool hadValue_ = false;
    std::string saved_;
};

// PULSE_SERVER names a socket path in the temporary directory that nothing listens on, and SDL may
// use only PulseAudio, so device 1 has no backend at all. The result and the code are read inside
// the block, before the destructors restore the environment.
TEST_F(ContractTest, NoSoundServerMeansNoDevice) {
    // No sound server, and SDL held to PulseAudio as well.
    int ok, code;
    {
        ScopedEnv server("PULSE_SERVER", "unix:" + dir.file("no-server"));
        ScopedEnv driver("SDL_AUDIODRIVER", "pulseaudio");
        ok = BASS_Init(1, 44100, 0, nullptr, nullptr);
        code = BASS_ErrorGetCode();
    }
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(code, BASS_ERROR_NO_DEVICE);
    // Nothing was left half open.
    EXPECT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
}

TEST_F(ContractTest, WithoutSoundServerSdlPlays) {
    // Where no PulseAudio server answers, device 1 plays through whatever SDL
    // finds: here its dummy driver, which consumes sound at real-time pace.
    static CallCounter counter; // outlives the device's thread
    // The counter is static, so it keeps its count across repeated runs and must be zeroed here.
    counter.calls = 0;
    {
        ScopedEnv server("PULSE_SERVER", "unix:" + dir.file("no-server"));
        ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
        // The environment only has to hold while Init picks a driver; it is restored as soon as
        // the block closes.
        ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    }
    ASSERT_TRUE(BASS_Start());
    HSTREAM s = BASS_StreamCreateFile(0, stereo44.c_str(), 0, 0, 0);
    ASSERT_NE(s, 0u);
    ASSERT_NE(BASS_ChannelSetDSP(s, countingDsp, &counter, 0), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(s, 0));
    // Polls every 5 ms for up to 10 seconds until the DSP has run at least once, which shows the
    // dummy driver is pulling audio through the stream.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (counter.calls.load() == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(counter.calls.load(), 0u);
    EXPECT_TRUE(BASS_Free());
}

// Every operation that takes a channel, with the error code it leaves.
struct ChannelOperation {
    const char *name;
    std::function<bool(uint32_t)> call; // true when the call reported failure
};

// A fresh list is built on each call, and every entry passes arguments that would be valid for a
// real channel, so the handle is the only thing that can cause a failure.
std::vector<ChannelOperation> channelOperations() {
    return {
        {"GetInfo", [](uint32_t h) { BASS_CHANNELINFO i; return BASS_ChannelGetInfo(h, &i) == 0; }},
        {"Play", [](uint32_t h) { return BASS_ChannelPlay(h, 0) == 0; }},
        {"IsActive", [](uint32_t h) { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }},
        {"SetAttribute", [](uint32_t h) { return BASS_ChannelSetAttribute(h, BASS_ATTRIB_FREQ, 22050) == 0; }},
        {"Seconds2Bytes", [](uint32_t h) { return BASS_ChannelSeconds2Bytes(h, 1.0) == ~uint64_t(0); }},
        {"SetDSP", [](uint32_t h) { return BASS_ChannelSetDSP(h, dummyDsp, nullptr, 0) == 0; }},
        {"RemoveDSP", [](uint32_t h) { return BASS_ChannelRemoveDSP(h, 1) == 0; }},
        {"GetData", [](uint32_t h) { int16_t b[4]; return BASS_ChannelGetData(h, b, 8) == ~uint32_t(0); }},
        {"Pause", [](uint32_t h) { return BASS_ChannelPause(h) == 0; }},
        {"Stop", [](uint32_t h) { return BASS_ChannelStop(h) == 0; }},
        {"GetLength", [](uint32_t h) { return BASS_ChannelGetLength(h, BASS_POS_BYTE) == ~uint64_t(0); }},
        {"GetPosition", [](uint32_t h) { return BASS_ChannelGetPosition(h, BASS_POS_BYTE) == ~uint64_t(0); }},
        {"SetPosition", [](uint32_t h) { return BASS_ChannelSetPosition(h, 0, BASS_POS_BYTE) == 0; }},
        {"Bytes2Seconds", [](uint32_t h) { return BASS_ChannelBytes2Seconds(h, 4) < 0.0; }},
        {"SetSync", [](uint32_t h) { return BASS_ChannelSetSync(h, BASS_SYNC_END, 0, dummySync, nullptr) == 0; }},
        {"RemoveSync", [](uint32_t h) { return BASS_ChannelRemoveSync(h, 1) == 0; }},
        {"GetTags", [](uint32_t h) { return BASS_ChannelGetTags(h, BASS_TAG_TITLE) == nullptr; }},
        {"StreamFree", [](uint32_t h) { return BASS_StreamFree(h) == 0; }},
        {"MusicFree", [](uint32_t h) { return BASS_MusicFree(h) == 0; }},
    };
}

// Two streams are created and then freed, so their handles are known to be stale. Each of the 19
// operations then receives zero, both freed handles, and two values that were never handed out.
// Every combination must report failure and leave BASS_ERROR_HANDLE.
TEST_F(ContractTest, EveryOperationRejectsZeroFreedAndUnknownHandles) {
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    HSTREAM playing = BASS_StreamCreateFile(0, stereo44.c_str(), 0, 0, 0);
    HSTREAM decoding = BASS_StreamCreateFile(0, stereo44.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(playing, 0u);
    ASSERT_NE(decoding, 0u);
    ASSERT_TRUE(BASS_StreamFree(playing));
    ASSERT_TRUE(BASS_StreamFree(decoding));
    for (const ChannelOperation &op : channelOperations()) {
        for (uint32_t h : {0u, playing, decoding, 0x7fffffffu, ~0u}) {
            EXPECT_TRUE(op.call(h)) << op.name << " accepted handle " << h;
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE) << op.name << " handle " << h;
        }
    }
}

// A free of the wrong kind is refused with BASS_ERROR_HANDLE and leaves the channel alive: GetInfo
// still succeeds afterwards, and for the module it still reports BASS_CTYPE_MUSIC.
TEST_F(ContractTest, FreeOfTheOtherKindIsRejectedWithoutEffect) {
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    HSTREAM stream = BASS_StreamCreateFile(0, stereo44.c_str(), 0, 0, 0);
    ASSERT_NE(stream, 0u);
    EXPECT_EQ(BASS_MusicFree(stream), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    BASS_CHANNELINFO info{};
    EXPECT_TRUE(BASS_ChannelGetInfo(stream, &info)); // still there
    EXPECT_TRUE(BASS_StreamFree(stream));

    TempDir d;
    std::string mod = d.file("tiny.mod");
    dectest::writeBytes(mod, dectest::tinyModule());
    // Loaded without BASS_STREAM_DECODE, so this depends on the device opened at the top of the
    // test.
    HMUSIC music = BASS_MusicLoad(0, mod.c_str(), 0, 0, BASS_SAMPLE_LOOP | BASS_MUSIC_RAMP, 0);
    ASSERT_NE(music, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_StreamFree(music), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_TRUE(BASS_ChannelGetInfo(music, &info));
    EXPECT_EQ(info.ctype, BASS_CTYPE_MUSIC);
    EXPECT_TRUE(BASS_MusicFree(music));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
}

// Five rounds each create and free one stream and one DSP. Every new handle must differ from all
// earlier stream and DSP handles, so freed handles are never issued again and the two kinds never
// share a value. All streams decode, so no device is needed.
TEST_F(ContractTest, HandlesAreNeverReused) {
    std::vector<uint32_t> seen;
    for (int i = 0; i < 5; ++i) {
        HSTREAM s = BASS_StreamCreateFile(0, stereo44.c_str(), 0, 0, BASS_STREAM_DECODE);
        ASSERT_NE(s, 0u);
        HDSP d = BASS_ChannelSetDSP(s, dummyDsp, nullptr, 0);
        ASSERT_NE(d, 0u);
        ASSERT_TRUE(BASS_ChannelRemoveDSP(s, d));
        ASSERT_TRUE(BASS_StreamFree(s));
        for (uint32_t old : seen) {
            EXPECT_NE(s, old);
            EXPECT_NE(d, old);
        }
        seen.push_back(s);
        seen.push_back(d);
    }
}

// The record reports the file's own rate and channel count, echoes the creation flags exactly and
// gives the stream type. A null record pointer is refused with BASS_ERROR_ILLPARAM.
TEST_F(ContractTest, InformationRecord) {
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    struct Case {
        const std::string *path;
        uint32_t flags;
        uint32_t freq, chans;
    } cases[] = {
        {&stereo44, 0, 44100, 2},
        {&stereo44, BASS_STREAM_DECODE, 44100, 2},
        {&mono48, 0, 48000, 1},
        {&mono48, BASS_STREAM_DECODE, 48000, 1},
    };
    for (const Case &c : cases) {
        HSTREAM s = BASS_StreamCreateFile(0, c.path->c_str(), 0, 0, c.flags);
        ASSERT_NE(s, 0u);
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(s, &info));
        EXPECT_EQ(info.freq, c.freq);
        EXPECT_EQ(info.chans, c.chans);
        EXPECT_EQ(info.flags, c.flags);
        EXPECT_EQ(info.ctype, BASS_CTYPE_STREAM);
        EXPECT_EQ(BASS_ChannelGetInfo(s, nullptr), 0);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
        BASS_StreamFree(s);
    }
}

TEST_F(ContractTest, SecondsToBytesCountsWholeFramesToTheNearest) {
    HSTREAM st = BASS_StreamCreateFile(0, stereo44.c_str(), 0, 0, BASS_STREAM_DECODE);
    HSTREAM mo = BASS_StreamCreateFile(0, mono48.c_str(), 0, 0, BASS_STREAM_DECODE);
    struct Case {
        HSTREAM h;
        double seconds;
        uint64_t bytes;
    } cases[] = {
        {st, 1.0, 176400},
        {st, 0.5, 88200},
        {st, 0.0, 0},
        {st, 1.4 / 44100.0, 4},
        {st, 1.5 / 44100.0, 8},
        {st, 0.99999 / 44100, 4},
        {st, 0.49 / 44100, 0},
        {st, 600.0, 105840000},
        {mo, 1.0, 96000},
        {mo, 2.5 / 48000.0, 6},
        // 0.7 x 44100 is 30869.99... in binary: the nearest frame is 30870.
        {st, 0.7, 30870 * 4},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(c.h, c.seconds), c.bytes) << c.seconds;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    }
    // Negative times, NaN, infinity and 1e300 are all refused with ~0 and BASS_ERROR_ILLPARAM;
    // 1e300 seconds is far beyond any 64-bit byte count.
    for (double bad : {-1.0, std::nan(""), HUGE_VAL, 1e300}) {
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(st, bad), ~uint64_t(0)) << bad;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    }
    // A time in microseconds, as the media controls give it (divided by a
    // million), lands on the frame nearest to it, worked out in integers
    // here; ties (a time exactly halfway between two frames) are left out.
    for (uint64_t micros = 0; micros < 2000000; micros += 997) {
        const uint64_t scaled = micros * 44100;
        if (scaled % 1000000 == 500000)
            continue;
        // Integer round to the nearest frame. For example, at 997 µs the product is 43967700,
        // adding 500000 and dividing by 1e6 gives 44 frames, so the expected count is 176 bytes.
        const uint64_t nearest = (scaled + 500000) / 1000000;
        ASSERT_EQ(BASS_ChannelSeconds2Bytes(st, static_cast<double>(micros) / 1e6), nearest * 4)
            << micros;
    }
}

// BASS_ATTRIB_FREQ accepts any value from 100 to 100000, both ends included and fractions allowed.
// Values just outside the range, zero, negative numbers, NaN and infinity give BASS_ERROR_VALUE,
// while unknown attribute numbers give BASS_ERROR_ATTRIB. A decoding stream is used, so no device
// is needed.
TEST_F(ContractTest, AttributeAndValueChecks) {
    HSTREAM s = BASS_StreamCreateFile(0, stereo44.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(s, 0u);
    for (float ok : {100.0f, 100000.0f, 44100.0f, 22050.5f}) {
        EXPECT_TRUE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_FREQ, ok)) << ok;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    }
    for (float bad : {99.99f, 100000.01f, 0.0f, -44100.0f, std::nanf(""), HUGE_VALF}) {
        EXPECT_EQ(BASS_ChannelSetAttribute(s, BASS_ATTRIB_FREQ, bad), 0) << bad;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_VALUE);
    }
    for (uint32_t attrib : {0u, 2u, 0x10000u}) {
        EXPECT_EQ(BASS_ChannelSetAttribute(s, attrib, 44100.0f), 0);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ATTRIB);
    }
}

// Each accepted volume reads back exactly. 0.25 is accepted last, so every refused value below
// must leave 0.25 in place. Closing and reopening the device resets the volume to 1.0.
TEST_F(ContractTest, VolumeTakesZeroToOneAndStartsAtOneWithEachDevice) {
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_GetVolume(), 1.0f);
    for (float ok : {0.0f, 0.5f, 0.123f, 1.0f, 0.25f}) {
        EXPECT_TRUE(BASS_SetVolume(ok)) << ok;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
        EXPECT_EQ(BASS_GetVolume(), ok);
    }
    for (float bad : {-0.0001f, 1.0001f, -1.0f, std::nanf(""), HUGE_VALF, -HUGE_VALF}) {
        EXPECT_EQ(BASS_SetVolume(bad), 0) << bad;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
        EXPECT_EQ(BASS_GetVolume(), 0.25f) << "a refused value changed the volume";
    }
    ASSERT_TRUE(BASS_Free());
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_GetVolume(), 1.0f);
}

// Each case changes one argument of an otherwise valid call on a real file: memory mode, offset,
// length, a null path, an extra flag bit, or a non-zero last MusicLoad argument. All must give
// BASS_ERROR_ILLPARAM, so the failure comes from checking the arguments, not from reading the
// file.
TEST_F(ContractTest, CreationParameterChecks) {
    const char *p = stereo44.c_str();
    struct Case {
        const char *what;
        std::function<uint32_t()> call;
    } cases[] = {
        {"from memory", [&] { return BASS_StreamCreateFile(1, p, 0, 0, BASS_STREAM_DECODE); }},
        {"offset", [&] { return BASS_StreamCreateFile(0, p, 4, 0, BASS_STREAM_DECODE); }},
        {"length", [&] { return BASS_StreamCreateFile(0, p, 0, 100, BASS_STREAM_DECODE); }},
        {"null path", [&] { return BASS_StreamCreateFile(0, nullptr, 0, 0, BASS_STREAM_DECODE); }},
        {"stream flags", [&] { return BASS_StreamCreateFile(0, p, 0, 0, BASS_STREAM_DECODE | 0x1u); }},
        {"music from memory", [&] { return BASS_MusicLoad(1, p, 0, 0, BASS_STREAM_DECODE, 0); }},
        {"music offset", [&] { return BASS_MusicLoad(0, p, 1, 0, BASS_STREAM_DECODE, 0); }},
        {"music rate", [&] { return BASS_MusicLoad(0, p, 0, 0, BASS_STREAM_DECODE, 5); }},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.call(), 0u) << c.what;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM) << c.what;
    }
}

// dir.file("") names the temporary directory itself. The text file ends in .mp3 and is still
// refused as FORMAT, so the extension does not decide the format, and an empty file also counts as
// read but not recognised. Streams and modules must report the same code for every case.
TEST_F(ContractTest, UnreadableFilesFailWithAnErrorCode) {
    std::string text = dir.file("notes.mp3");
    std::ofstream(text) << "this is not audio\n";
    std::string empty = dir.file("empty.wav");
    std::ofstream{empty};
    // What cannot be read at all is FILEOPEN; what is read but not recognised, FORMAT.
    const struct {
        std::string path;
        int code;
    } cases[] = {
        {dir.file("missing.wav"), BASS_ERROR_FILEOPEN},
        {dir.file(""), BASS_ERROR_FILEOPEN}, // a folder
        {text, BASS_ERROR_FORMAT},
        {empty, BASS_ERROR_FORMAT},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(BASS_StreamCreateFile(0, c.path.c_str(), 0, 0, BASS_STREAM_DECODE), 0u) << c.path;
        EXPECT_EQ(BASS_ErrorGetCode(), c.code) << c.path;
        EXPECT_EQ(BASS_MusicLoad(0, c.path.c_str(), 0, 0, BASS_STREAM_DECODE, 0), 0u) << c.path;
        EXPECT_EQ(BASS_ErrorGetCode(), c.code) << c.path;
    }
}

// The path is passed as UTF-8 bytes containing spaces, accented Latin letters, an en dash and a
// CJK character. The decoded samples must match the 1000 written frames exactly.
TEST_F(ContractTest, PathsWithSpacesAndNonAsciiCharacters) {
    std::string path = dir.file("a folder ä é ü – 音.wav");
    auto signal = noise(1000, 2, 9);
    WriteWav16(path, 44100, 2, signal);
    HSTREAM s = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(readAll(s, 4096), signal);
}

// The opening version query leaves the main thread at BASS_OK. join runs before otherCode is read,
// so the two threads never touch it at the same time. Each half checks one direction: a failure on
// one thread is never visible on the other.
TEST_F(ContractTest, ErrorCodeIsPerThread) {
    ASSERT_EQ(BASS_GetVersion() >> 16, 0x0204u);
    int otherCode = -99;
    std::thread([&] {
        BASS_StreamFree(0);
        otherCode = BASS_ErrorGetCode();
    }).join();
    EXPECT_EQ(otherCode, BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);

    BASS_ChannelSetAttribute(0, BASS_ATTRIB_FREQ, 44100);
    std::thread([&] {
        BASS_GetVersion();
        otherCode = BASS_ErrorGetCode();
    }).join();
    EXPECT_EQ(otherCode, BASS_OK);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// A stream meant for playback refuses GetData, and a decoding stream refuses Play, both with
// BASS_ERROR_NOTAVAIL.
TEST_F(ContractTest, PlayAndGetDataMatchTheChannelKind) {
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    HSTREAM playing = BASS_StreamCreateFile(0, stereo44.c_str(), 0, 0, 0);
    HSTREAM decoding = BASS_StreamCreateFile(0, stereo44.c_str(), 0, 0, BASS_STREAM_DECODE);
    int16_t buf[64];
    EXPECT_EQ(BASS_ChannelGetData(playing, buf, sizeof buf), ~uint32_t(0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_EQ(BASS_ChannelPlay(decoding, 0), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_EQ(BASS_ChannelIsActive(decoding), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_ChannelGetData(decoding, nullptr, 64), ~uint32_t(0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_EQ(BASS_ChannelGetData(decoding, buf, 3), ~uint32_t(0)); // less than a frame
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    // A frame is 4 bytes (stereo, 16-bit), so a request for 7 bytes is rounded down to one frame,
    // and a request for 3 bytes is smaller than a frame and is refused.
    EXPECT_EQ(BASS_ChannelGetData(decoding, buf, 7), 4u); // whole frames only
    EXPECT_EQ(BASS_ChannelIsActive(playing), BASS_ACTIVE_STOPPED); // not started
    EXPECT_TRUE(BASS_ChannelPlay(playing, 0));
    EXPECT_EQ(BASS_ChannelIsActive(playing), BASS_ACTIVE_PLAYING);
    EXPECT_TRUE(BASS_ChannelPlay(playing, 0)); // already playing
}

// Free invalidates every channel, including the decoding stream b, which never used the device.
// Each handle then reports stopped with BASS_ERROR_HANDLE.
TEST_F(ContractTest, FreeReleasesEveryChannel) {
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    HSTREAM a = BASS_StreamCreateFile(0, stereo44.c_str(), 0, 0, 0);
    HSTREAM b = BASS_StreamCreateFile(0, stereo44.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_TRUE(BASS_ChannelPlay(a, 0));
    ASSERT_TRUE(BASS_Start());
    ASSERT_TRUE(BASS_Free());
    for (uint32_t h : {a, b}) {
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    }
}

} // namespace

namespace {
// Reads the whole file in binary mode into a string, byte for byte.
std::string FileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// Binary mode, so the bytes are written with no newline translation.
void WriteBytes(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
} // namespace

// What a WAV header claims, read from the file alone: a truncated file still
// claims its full length; a data chunk of 0 bytes with audio after it is a
// length its writer never wrote.
TEST_F(ContractTest, HeaderLengthIsWhatTheHeaderClaims) {
    const std::string whole = FileBytes(stereo44);
    // The four bytes after the "data" chunk id hold the chunk's size. Zeroing them below makes the
    // header claim 0 bytes while the samples still follow.
    const size_t data = whole.find("data");
    ASSERT_NE(data, std::string::npos);
    const std::string truncated = dir.file("truncated ä.wav");
    // Dropping the last 1000 bytes removes 250 stereo frames, but the header still claims all
    // 4410.
    WriteBytes(truncated, whole.substr(0, whole.size() - 1000));
    std::string zeroSize = whole;
    zeroSize.replace(data + 4, 4, std::string(4, '\0'));
    const std::string unwritten = dir.file("unwritten.wav");
    WriteBytes(unwritten, zeroSize);
    const struct {
        std::string path;
        uint64_t frames;
        int unwritten;
    } cases[] = {{stereo44, 4410, 0}, {mono48, 4800, 0}, {truncated, 4410, 0}, {unwritten, 0, 1}};
    for (const auto &c : cases) {
        // Both outputs start at 99, so a call that reports success without writing them is caught.
        uint64_t frames = 99;
        int unwrittenLength = 99;
        EXPECT_EQ(BASS_StreamGetHeaderLength(c.path.c_str(), &frames, &unwrittenLength), 1)
            << c.path;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
        EXPECT_EQ(frames, c.frames) << c.path;
        EXPECT_EQ(unwrittenLength, c.unwritten) << c.path;
    }

    // Files that cannot be opened, or are not WAV, are classified as they are at stream creation:
    // FILEOPEN for a missing file or the folder, FORMAT for text.
    std::string text = dir.file("notes.wav");
    std::ofstream(text) << "this is not audio\n";
    const struct {
        std::string path;
        int code;
    } refused[] = {{dir.file("missing.wav"), BASS_ERROR_FILEOPEN},
                   {dir.file(""), BASS_ERROR_FILEOPEN}, // a folder
                   {text, BASS_ERROR_FORMAT}};
    for (const auto &c : refused) {
        uint64_t frames = 0;
        int unwrittenLength = 0;
        EXPECT_EQ(BASS_StreamGetHeaderLength(c.path.c_str(), &frames, &unwrittenLength), 0)
            << c.path;
        EXPECT_EQ(BASS_ErrorGetCode(), c.code) << c.path;
    }
    uint64_t frames = 0;
    int unwrittenLength = 0;
    // A null path or a null frame pointer is refused with BASS_ERROR_ILLPARAM before any file is
    // read.
    EXPECT_EQ(BASS_StreamGetHeaderLength(nullptr, &frames, &unwrittenLength), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_EQ(BASS_StreamGetHeaderLength(stereo44.c_str(), nullptr, &unwrittenLength), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
}
