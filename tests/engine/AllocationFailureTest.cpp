// The engine's operations when memory runs out: operator new is replaced in
// this program so that the Nth allocation made inside an engine call on the
// test's thread fails (throws std::bad_alloc, or returns nullptr for the
// nothrow forms). A scenario that touches every operation is run with N = 0,
// 1, 2, ... until a run goes through without reaching the Nth allocation.
// Whichever call meets the failure must return its failure value with
// BASS_ERROR_MEM, change nothing (the same call made again succeeds, and
// what the channels deliver afterwards is what a run without failure
// delivers) and leak nothing.
//
// libsoxr allocates with malloc and does not survive every failing malloc
// (0.1.3 crashes in soxr_set_io_ratio), so its converters are failed at
// soxr_create instead, which is replaced here too and then reports what it
// reports when its first allocation fails.
#include "DecoderFixtures.h"
#include "EngineFixtures.h"
#include "audio_engine.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <soxr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// Allocations inside engine calls on this thread until one fails; -1: none
// fails.
thread_local long tUntilFailure = -1;
thread_local bool tInsideEngine = false;
// Blocks from operator new not yet deleted, over every thread.
std::atomic<long> gLiveBlocks{0};

bool failThisOne() {
    if (!tInsideEngine || tUntilFailure < 0)
        return false;
    return tUntilFailure-- == 0;
}

// Whether the failed allocation was made by libopenmpt's own code.
thread_local bool tFailedInsideOpenmpt = false;

bool calledFromOpenmpt() {
    void *frames[64];
    const int count = backtrace(frames, 64);
    for (int i = 0; i < count; ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) && info.dli_fname && std::strstr(info.dli_fname, "libopenmpt"))
            return true;
    }
    return false;
}

void *allocate(std::size_t size, std::size_t alignment) {
    if (failThisOne()) {
        tFailedInsideOpenmpt = calledFromOpenmpt();
        return nullptr;
    }
    if (size == 0)
        size = 1;
    void *p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size);
    if (p)
        gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void release(void *p) {
    if (!p)
        return;
    gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}

} // namespace

void *operator new(std::size_t size) {
    if (void *p = allocate(size, 0))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
void *operator new(std::size_t size, std::align_val_t align) {
    if (void *p = allocate(size, static_cast<std::size_t>(align)))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return allocate(size, 0); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return allocate(size, 0);
}
void *operator new(std::size_t size, std::align_val_t align, const std::nothrow_t &) noexcept {
    return allocate(size, static_cast<std::size_t>(align));
}
void *operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t &) noexcept {
    return allocate(size, static_cast<std::size_t>(align));
}
void operator delete(void *p) noexcept { release(p); }
void operator delete[](void *p) noexcept { release(p); }
void operator delete(void *p, std::size_t) noexcept { release(p); }
void operator delete[](void *p, std::size_t) noexcept { release(p); }
void operator delete(void *p, std::align_val_t) noexcept { release(p); }
void operator delete[](void *p, std::align_val_t) noexcept { release(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { release(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { release(p); }

namespace {
thread_local bool tConverterFails = false;
}

extern "C" soxr_t soxr_create(double inputRate, double outputRate, unsigned channels,
                              soxr_error_t *error, const soxr_io_spec_t *io,
                              const soxr_quality_spec_t *quality,
                              const soxr_runtime_spec_t *runtime) {
    if (tConverterFails) {
        if (error)
            *error = "malloc failed";
        return nullptr;
    }
    using Create = soxr_t (*)(double, double, unsigned, soxr_error_t *, const soxr_io_spec_t *,
                              const soxr_quality_spec_t *, const soxr_runtime_spec_t *);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "soxr_create"));
    return real(inputRate, outputRate, channels, error, io, quality, runtime);
}

using namespace engtest;

namespace {

// Runs one engine call with the failing allocator armed.
template <typename Call>
auto engineCall(Call &&call) {
    tInsideEngine = true;
    auto result = call();
    tInsideEngine = false;
    return result;
}

void passDsp(HDSP, HCHANNEL, void *, uint32_t, void *) {}
void endSync(HSYNC, HCHANNEL, uint32_t, void *) {}

constexpr char kModuleTitle[] = "Out of memory";

// What a run leaves to compare with a run without failure.
struct Outcome {
    std::vector<int16_t> stream;
    std::vector<int16_t> module;
    std::vector<int16_t> forward; // the stream read through the caller's procedures
    std::string title;
};

// A file's bytes handed to BASS_StreamCreateFileUser as a pipe would.
struct PipedFile {
    dectest::Bytes bytes;
    size_t next = 0;
};

uint32_t readPiped(void *buffer, uint32_t length, void *user) {
    auto &in = *static_cast<PipedFile *>(user);
    const size_t n = std::min<size_t>({length, 5000, in.bytes.size() - in.next});
    std::memcpy(buffer, in.bytes.data() + in.next, n);
    in.next += n;
    return static_cast<uint32_t>(n);
}

void closePiped(void *) {}

// The channels and procedures of one run.
struct Scene {
    HSTREAM playing = 0, decoding = 0;
    HMUSIC music = 0;
    HDSP playingDsp = 0, decodingDsp = 0;
    HSYNC playingSync = 0, musicSync = 0;
    HSTREAM forward = 0;
    std::unique_ptr<PipedFile> piped; // a new one for each opening
    Outcome outcome;
};

// One step of the scenario: makes one engine call (through engineCall) and
// returns whether it succeeded; a failed call has returned its failure value.
struct Step {
    const char *name;
    std::function<bool(Scene &)> call;
};

std::vector<int16_t> readSome(HCHANNEL channel, uint32_t bytes, bool &ok) {
    std::vector<int16_t> data(bytes / 2);
    const uint32_t got =
        engineCall([&] { return BASS_ChannelGetData(channel, data.data(), bytes); });
    ok = got != ~uint32_t(0) && got != 0;
    data.resize(ok ? got / 2 : 0);
    return data;
}

std::vector<Step> scenario(const std::string &stereo44, const std::string &mono48,
                           const std::string &module) {
    return {
        {"Init",
         [](Scene &) {
             return engineCall([] { return BASS_Init(0, 44100, 0, nullptr, nullptr); }) != 0;
         }},
        {"Start", [](Scene &) { return engineCall([] { return BASS_Start(); }) != 0; }},
        {"StreamCreateFile (playing)",
         [&](Scene &r) {
             r.playing =
                 engineCall([&] { return BASS_StreamCreateFile(0, stereo44.c_str(), 0, 0, 0); });
             return r.playing != 0;
         }},
        {"StreamCreateFile (decoding)",
         [&](Scene &r) {
             r.decoding = engineCall([&] {
                 return BASS_StreamCreateFile(0, mono48.c_str(), 0, 0, BASS_STREAM_DECODE);
             });
             return r.decoding != 0;
         }},
        {"StreamCreateFileUser",
         [&](Scene &r) {
             static const BASS_FILEPROCS procs = {closePiped, nullptr, readPiped, nullptr};
             r.piped = std::make_unique<PipedFile>();
             r.piped->bytes = dectest::readBytes(stereo44);
             r.forward = engineCall([&] {
                 return BASS_StreamCreateFileUser(STREAMFILE_BUFFER, BASS_STREAM_DECODE, &procs,
                                                  r.piped.get());
             });
             return r.forward != 0;
         }},
        {"GetData (forward)",
         [](Scene &r) {
             for (;;) {
                 std::vector<int16_t> data(4096);
                 const uint32_t got =
                     engineCall([&] { return BASS_ChannelGetData(r.forward, data.data(), 8192); });
                 if (got == ~uint32_t(0))
                     return false;
                 if (got == 0)
                     return BASS_ErrorGetCode() == BASS_ERROR_ENDED;
                 r.outcome.forward.insert(r.outcome.forward.end(), data.begin(),
                                          data.begin() + got / 2);
             }
         }},
        {"StreamFree (forward)",
         [](Scene &r) { return engineCall([&] { return BASS_StreamFree(r.forward); }) != 0; }},
        {"MusicLoad",
         [&](Scene &r) {
             r.music = engineCall([&] {
                 return BASS_MusicLoad(0, module.c_str(), 0, 0,
                                       BASS_STREAM_DECODE | BASS_MUSIC_RAMP, 0);
             });
             return r.music != 0;
         }},
        {"SetDSP (playing)",
         [](Scene &r) {
             r.playingDsp =
                 engineCall([&] { return BASS_ChannelSetDSP(r.playing, passDsp, nullptr, 0); });
             return r.playingDsp != 0;
         }},
        {"SetDSP (decoding)",
         [](Scene &r) {
             r.decodingDsp =
                 engineCall([&] { return BASS_ChannelSetDSP(r.decoding, halvingDsp, nullptr, 1); });
             return r.decodingDsp != 0;
         }},
        {"SetSync (playing)",
         [](Scene &r) {
             r.playingSync = engineCall([&] {
                 return BASS_ChannelSetSync(r.playing, BASS_SYNC_END, 0, endSync, nullptr);
             });
             return r.playingSync != 0;
         }},
        {"SetSync (module)",
         [](Scene &r) {
             r.musicSync = engineCall(
                 [&] { return BASS_ChannelSetSync(r.music, BASS_SYNC_END, 0, endSync, nullptr); });
             return r.musicSync != 0;
         }},
        // Before the playing channel's rate is set, so that the restart makes
        // its converter (one made for a new rate may still wait to be taken up).
        {"Play",
         [](Scene &r) { return engineCall([&] { return BASS_ChannelPlay(r.playing, 0); }) != 0; }},
        {"Play (restart)",
         [](Scene &r) { return engineCall([&] { return BASS_ChannelPlay(r.playing, 1); }) != 0; }},
        {"SetAttribute (playing)",
         [](Scene &r) {
             return engineCall([&] {
                        return BASS_ChannelSetAttribute(r.playing, BASS_ATTRIB_FREQ, 30000.0f);
                    }) != 0;
         }},
        {"SetAttribute (decoding)",
         [](Scene &r) {
             return engineCall([&] {
                        return BASS_ChannelSetAttribute(r.decoding, BASS_ATTRIB_FREQ, 32000.0f);
                    }) != 0;
         }},
        {"GetData (stream)",
         [](Scene &r) {
             bool ok = false;
             auto data = readSome(r.decoding, 4000, ok);
             r.outcome.stream.insert(r.outcome.stream.end(), data.begin(), data.end());
             return ok;
         }},
        {"GetData (module)",
         [](Scene &r) {
             bool ok = false;
             auto data = readSome(r.music, 8000, ok);
             r.outcome.module.insert(r.outcome.module.end(), data.begin(), data.end());
             return ok;
         }},
        {"SetPosition",
         [](Scene &r) {
             return engineCall([&] {
                        return BASS_ChannelSetPosition(r.decoding, 1000, BASS_POS_BYTE);
                    }) != 0;
         }},
        {"GetPosition",
         [](Scene &r) {
             return engineCall([&] { return BASS_ChannelGetPosition(r.playing, BASS_POS_BYTE); }) !=
                    ~uint64_t(0);
         }},
        {"GetData (stream, after the seek)",
         [](Scene &r) {
             bool ok = false;
             auto data = readSome(r.decoding, 2000, ok);
             r.outcome.stream.insert(r.outcome.stream.end(), data.begin(), data.end());
             return ok;
         }},
        {"GetTags",
         [](Scene &r) {
             const char *title =
                 engineCall([&] { return BASS_ChannelGetTags(r.music, BASS_TAG_TITLE); });
             r.outcome.title = title ? title : "";
             return title != nullptr;
         }},
        {"GetInfo",
         [](Scene &r) {
             BASS_CHANNELINFO info{};
             return engineCall([&] { return BASS_ChannelGetInfo(r.decoding, &info); }) != 0;
         }},
        {"StreamGetHeaderLength",
         [&](Scene &) {
             uint64_t frames = 0;
             int unwritten = 0;
             return engineCall([&] {
                        return BASS_StreamGetHeaderLength(stereo44.c_str(), &frames, &unwritten);
                    }) != 0;
         }},
        {"GetOutputLevels",
         [](Scene &) {
             BASS_OUTPUTLEVELS levels{};
             return engineCall([&] { return BASS_GetOutputLevels(&levels); }) != 0;
         }},
        {"SetVolume", [](Scene &) { return engineCall([] { return BASS_SetVolume(0.5f); }) != 0; }},
        {"GetVolume", [](Scene &) { return engineCall([] { return BASS_GetVolume(); }) >= 0.0f; }},
        {"RemoveDSP",
         [](Scene &r) {
             return engineCall([&] { return BASS_ChannelRemoveDSP(r.playing, r.playingDsp); }) != 0;
         }},
        {"RemoveSync",
         [](Scene &r) {
             return engineCall([&] { return BASS_ChannelRemoveSync(r.music, r.musicSync); }) != 0;
         }},
        {"Pause",
         [](Scene &r) { return engineCall([&] { return BASS_ChannelPause(r.playing); }) != 0; }},
        {"Stop",
         [](Scene &r) { return engineCall([&] { return BASS_ChannelStop(r.playing); }) != 0; }},
        {"MusicFree",
         [](Scene &r) { return engineCall([&] { return BASS_MusicFree(r.music); }) != 0; }},
        {"StreamFree (decoding)",
         [](Scene &r) { return engineCall([&] { return BASS_StreamFree(r.decoding); }) != 0; }},
        // The playing stream is left to BASS_Free.
        {"Free", [](Scene &) { return engineCall([] { return BASS_Free(); }) != 0; }},
    };
}

TEST(AllocationFailure, EveryOperationFailsWithMemoryErrorAndChangesNothing) {
    TempDir dir;
    const std::string stereo44 = dir.file("stereo44.wav"), mono48 = dir.file("mono48.wav");
    WriteWav16(stereo44, 44100, 2, noise(44100, 2, 1));
    WriteWav16(mono48, 48000, 1, noise(4800, 1, 2));
    const std::string module = dir.file("tiny.mod");
    dectest::Bytes bytes = dectest::tinyModule();
    std::memcpy(bytes.data(), kModuleTitle, sizeof kModuleTitle - 1);
    dectest::writeBytes(module, bytes);
    const std::vector<Step> steps = scenario(stereo44, mono48, module);

    // Runs the scenario with allocation failAt (-1: none) failing and
    // compares what it delivers with expected (when given); returns whether
    // the failure was reached.
    auto runOnce = [&](long failAt, const Outcome *expected, Outcome *outcome) {
        Scene run;
        bool moduleMayDiffer = false;
        tUntilFailure = failAt;
        int failures = 0;
        for (const Step &step : steps) {
            const bool pending = tUntilFailure >= 0;
            const uint32_t playState = BASS_ChannelIsActive(run.playing);
            if (step.call(run)) {
                if (pending && tUntilFailure < 0) {
                    // The failure was absorbed. libopenmpt does that for a
                    // sample (or pattern) it cannot allocate while loading:
                    // the module loads with silence in its place, and
                    // nothing tells. Nowhere else.
                    EXPECT_TRUE(tFailedInsideOpenmpt)
                        << step.name << " passed over allocation " << failAt;
                    moduleMayDiffer = true;
                }
                continue;
            }
            ++failures;
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_MEM)
                << step.name << ", allocation " << failAt;
            EXPECT_EQ(tUntilFailure, -1) << step.name << " failed before allocation " << failAt;
            EXPECT_EQ(BASS_ChannelIsActive(run.playing), playState)
                << step.name << ", allocation " << failAt;
            // Nothing was left half done: the same call succeeds now.
            EXPECT_TRUE(step.call(run))
                << step.name << " again, after allocation " << failAt << " failed";
        }
        EXPECT_LE(failures, 1) << "allocation " << failAt;
        const bool reached = failAt >= 0 && tUntilFailure < 0;
        tUntilFailure = -1;
        if (expected) {
            EXPECT_EQ(run.outcome.stream, expected->stream) << "allocation " << failAt;
            EXPECT_EQ(run.outcome.forward, expected->forward) << "allocation " << failAt;
            if (!moduleMayDiffer) {
                EXPECT_EQ(run.outcome.module, expected->module) << "allocation " << failAt;
            }
            EXPECT_EQ(run.outcome.title, expected->title) << "allocation " << failAt;
        }
        if (outcome)
            *outcome = run.outcome;
        return reached;
    };

    // A run without failure: what every other run must deliver, and the
    // first calls' one-time allocations out of the way.
    Outcome expected;
    runOnce(-1, nullptr, &expected);
    ASSERT_FALSE(expected.stream.empty());
    ASSERT_FALSE(expected.module.empty());
    ASSERT_EQ(expected.forward.size(), 44100u * 2);
    ASSERT_EQ(expected.title, kModuleTitle);

    long failAt = 0;
    for (;; ++failAt) {
        const long liveBefore = gLiveBlocks.load();
        const bool reached = runOnce(failAt, &expected, nullptr);
        EXPECT_EQ(gLiveBlocks.load(), liveBefore)
            << "blocks leaked when allocation " << failAt << " failed";
        if (!reached || HasFailure())
            break;
    }
    // The scenario makes a good number of allocations: each of them failed once.
    EXPECT_GT(failAt, 20);
}

// A converter that libsoxr cannot make: opening a channel that needs one,
// a new playback rate and a seek of a resampled channel fail with
// BASS_ERROR_MEM, and the channel delivers what it would have without the
// call.
TEST(AllocationFailure, ConverterThatCannotBeMadeFailsAndChangesNothing) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    WriteWav16(wav, 44100, 2, noise(8000, 2, 5));
    struct Case {
        const char *what;
        std::function<int(HSTREAM)> call; // on a channel at 22050 Hz, 1000 frames read
    } cases[] = {
        {"a new playback rate",
         [](HSTREAM s) { return BASS_ChannelSetAttribute(s, BASS_ATTRIB_FREQ, 30000.0f); }},
        {"a seek", [](HSTREAM s) { return BASS_ChannelSetPosition(s, 4000, BASS_POS_BYTE); }},
    };
    for (const Case &c : cases) {
        // What the channel delivers after the call (with the converters
        // failing or not), or without the call.
        auto deliver = [&](bool call, bool fail, int *result, int *code) {
            HSTREAM s = BASS_StreamCreateFile(0, wav.c_str(), 0, 0, BASS_STREAM_DECODE);
            EXPECT_NE(s, 0u);
            EXPECT_TRUE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_FREQ, 22050.0f));
            int16_t head[2000];
            EXPECT_EQ(BASS_ChannelGetData(s, head, sizeof head), sizeof head);
            if (call) {
                tConverterFails = fail;
                *result = c.call(s);
                *code = BASS_ErrorGetCode();
                tConverterFails = false;
            }
            std::vector<int16_t> rest = readAll(s, 4096);
            BASS_StreamFree(s);
            return rest;
        };
        int result = 0, code = BASS_OK;
        const std::vector<int16_t> without = deliver(false, false, nullptr, nullptr);
        const std::vector<int16_t> with = deliver(true, false, &result, &code);
        ASSERT_TRUE(result) << c.what;
        ASSERT_NE(with, without) << c.what << " changes nothing to begin with";
        EXPECT_EQ(deliver(true, true, &result, &code), without) << c.what;
        EXPECT_EQ(result, 0) << c.what;
        EXPECT_EQ(code, BASS_ERROR_MEM) << c.what;
    }

    // A 48 kHz file plays through a converter from the start.
    const std::string wav48 = dir.file("in48.wav");
    WriteWav16(wav48, 48000, 2, noise(4800, 2, 6));
    DeviceGuard guard;
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    tConverterFails = true;
    const HSTREAM s = BASS_StreamCreateFile(0, wav48.c_str(), 0, 0, 0);
    tConverterFails = false;
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_MEM);

    // A playing channel whose seek failed plays on.
    static CallCounter counter; // outlives the device's thread
    const std::string longWav = dir.file("long.wav");
    WriteWav16(longWav, 44100, 2, noise(44100 * 5, 2, 7));
    const HSTREAM playing = BASS_StreamCreateFile(0, longWav.c_str(), 0, 0, 0);
    ASSERT_NE(playing, 0u);
    ASSERT_TRUE(BASS_ChannelSetAttribute(playing, BASS_ATTRIB_FREQ, 22050.0f));
    ASSERT_NE(BASS_ChannelSetDSP(playing, countingDsp, &counter, 0), 0u);
    ASSERT_TRUE(BASS_Start());
    ASSERT_TRUE(BASS_ChannelPlay(playing, 0));
    auto waitForCalls = [](uint64_t atLeast) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (counter.calls.load() < atLeast && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return counter.calls.load() >= atLeast;
    };
    ASSERT_TRUE(waitForCalls(1));
    tConverterFails = true;
    EXPECT_EQ(BASS_ChannelSetPosition(playing, 4000, BASS_POS_BYTE), 0);
    tConverterFails = false;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_MEM);
    EXPECT_TRUE(waitForCalls(counter.calls.load() + 3)) << "the channel no longer plays";
    EXPECT_EQ(BASS_ChannelIsActive(playing), BASS_ACTIVE_PLAYING);
}

} // namespace
