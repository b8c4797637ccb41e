// Two renders in one process, each with its own stage set and all five stages
// on with different settings, running at the same time on two threads, give
// exactly the bits that eqrender gives for each in a process of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "RenderFixtures.h"
#include "RenderOptions.h"
#include "SourceChannel.h"
#include "StageChain.h"
#include "StageSet.h"
#include "audio_engine.h"

namespace {

constexpr uint32_t BlockFrames = 512;

struct RenderCase {
    const char *input;
    int rate;
    std::vector<std::string> options;
};

const RenderCase First = {"first.wav",
                          44100,
                          {"--eq", "6,-4,3,0,-2,5,-6,2,4,-3", "--amp", "20", "--echo",
                           "--delay-echo", "60,0.4", "--reverb", "140,0.25", "--autogain"}};
const RenderCase Second = {"second.wav",
                           22050,
                           {"--eq", "-3,-3,0,0,0,0,0,0,3,3", "--amp", "-30", "--echo",
                            "--delay-echo", "300,0.7", "--reverb", "40,0.5", "--autogain"}};

std::vector<std::string> Arguments(const TempDir &dir, const RenderCase &c,
                                   const std::string &output) {
    std::vector<std::string> args = {dir.file(c.input), output, "--block",
                                     std::to_string(BlockFrames)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    return args;
}

// What eqrender's render does, into memory: the render's own stage set, the
// parameters, the channel, the stages switched on, then blocks of frames
// until the source ends. The first block waits until `ready` counts both
// renders, so that their blocks overlap in time.
std::vector<int16_t> RenderHere(const RenderOptions &options, std::atomic<int> &ready) {
    StageSet stages; // outlives the channel, and so the stages' registration
    SetStageParameters(stages, options);
    SourceChannel source(options.input, false);
    SwitchOnStages(stages, source.Handle(), options);
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    std::vector<int16_t> samples;
    std::vector<int16_t> block(2 * BlockFrames);
    for (;;) {
        const uint32_t got = BASS_ChannelGetData(source.Handle(), block.data(), 4 * BlockFrames);
        if (got == 0 || got == static_cast<uint32_t>(-1))
            break;
        samples.insert(samples.end(), block.begin(), block.begin() + got / 2);
    }
    return samples;
}

} // namespace

TEST(TwoRenders, OnTwoThreadsGiveWhatSeparateProcessesGive) {
    TempDir dir;
    WriteWav(dir.file(First.input), MixedTestSignal(First.rate, 4.0));
    WriteWav(dir.file(Second.input), MixedTestSignal(Second.rate, 6.0));

    // Each render in a process of its own.
    std::vector<Pcm> alone;
    for (const RenderCase *c : {&First, &Second}) {
        const std::string out = dir.file(std::string("alone-") + c->input);
        const ProcessResult run = RunEqrender(Arguments(dir, *c, out));
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        alone.push_back(ReadWav(out));
    }
    ASSERT_NE(alone[0].samples, MixedTestSignal(First.rate, 4.0).samples);

    // Both in this process, on two threads that start their blocks together.
    RenderOptions options[2];
    for (int i = 0; i < 2; ++i) {
        const ParsedCommandLine parsed =
            ParseRenderCommandLine(Arguments(dir, i == 0 ? First : Second, "-"));
        ASSERT_EQ(parsed.outcome, ParsedCommandLine::Outcome::Render) << parsed.error;
        options[i] = parsed.options;
    }
    std::atomic<int> ready{0};
    std::vector<int16_t> here[2];
    std::string failure[2];
    auto render = [&](int i) {
        try {
            here[i] = RenderHere(options[i], ready);
        } catch (const std::exception &e) {
            failure[i] = e.what();
            ready.fetch_add(1); // the other render does not wait for this one
        }
    };
    std::thread first(render, 0);
    std::thread second(render, 1);
    first.join();
    second.join();
    ASSERT_EQ(failure[0] + failure[1], "");

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? First.input : Second.input);
        ASSERT_EQ(here[i].size(), alone[i].samples.size());
        size_t differing = 0;
        for (size_t k = 0; k < here[i].size(); ++k)
            differing += here[i][k] != alone[i].samples[k];
        EXPECT_EQ(differing, 0u) << "samples differ from the render in a process of its own";
    }
}
