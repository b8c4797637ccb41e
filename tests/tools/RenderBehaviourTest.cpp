// eqrender as a program: block-size invariance, modules, --rate, --seconds,
// stdout, and the failures that must leave nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "RenderFixtures.h"

namespace {

const std::vector<std::string> AllFive = {"--eq",      "6,-4,3,0,-2,5,-6,2,4,-3", "--amp", "-30",
                                          "--echo",    "--delay-echo", "60,0.4",   "--reverb",
                                          "140,0.25",  "--autogain"};

std::vector<uint8_t> FileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Pcm Render(const TempDir &dir, const std::string &input, const std::string &output,
           std::vector<std::string> options) {
    std::vector<std::string> args = {dir.file(input), dir.file(output)};
    args.insert(args.end(), options.begin(), options.end());
    ProcessResult run = RunEqrender(args);
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    return ReadWav(dir.file(output));
}

TEST(RenderBehaviour, OutputIsIdenticalWhateverTheBlockSize) {
    for (bool resampled : {false, true}) {
        SCOPED_TRACE(resampled ? "with --rate 30000" : "at the channel's own rate");
        TempDir dir;
        WriteWav(dir.file("in.wav"), MixedTestSignal(44100, 3.0));
        std::vector<std::vector<uint8_t>> outputs;
        for (const char *block : {"1", "7", "4096"}) {
            std::vector<std::string> options = AllFive;
            options.insert(options.end(), {"--block", block});
            if (resampled)
                options.insert(options.end(), {"--rate", "30000"});
            std::string name = std::string("out-") + block + ".wav";
            Render(dir, "in.wav", name, options);
            outputs.push_back(FileBytes(dir.file(name)));
        }
        ASSERT_GT(outputs[0].size(), 44u);
        EXPECT_TRUE(outputs[0] == outputs[1]) << "--block 1 and --block 7 differ";
        EXPECT_TRUE(outputs[0] == outputs[2]) << "--block 1 and --block 4096 differ";
    }
}

TEST(RenderBehaviour, ModuleRendersOnePassUnlessADurationIsGiven) {
    TempDir dir;
    WriteBytes(dir.file("tiny.mod"), TinyModule());

    Pcm once = Render(dir, "tiny.mod", "once.wav", {});
    EXPECT_EQ(once.rate, 44100);
    // One pass is 64 ticks; libopenmpt lets the last notes ring for up to a
    // tenth of a second after the end. A second pass would double the length.
    EXPECT_GE(once.Frames(), TinyModulePassFrames);
    EXPECT_LE(once.Frames(), TinyModulePassFrames + 4410);
    size_t audible = 0;
    for (int16_t s : once.samples)
        audible += s != 0;
    EXPECT_GT(audible, once.samples.size() / 2) << "the note sounds through the pass";

    Pcm looped = Render(dir, "tiny.mod", "looped.wav", {"--seconds", "3"});
    EXPECT_EQ(looped.Frames(), 3u * 44100u) << "with --seconds the module loops to fill the time";
}

TEST(RenderBehaviour, ModuleRenderIsTheSameWhateverTheBlockSize) {
    TempDir dir;
    WriteBytes(dir.file("tiny.mod"), TinyModule());
    Pcm large = Render(dir, "tiny.mod", "large.wav", {"--block", "4096"});
    Pcm small = Render(dir, "tiny.mod", "small.wav", {"--block", "7"});
    EXPECT_TRUE(large.samples == small.samples)
        << "a module must render the same frames every time (libopenmpt dithers its 16-bit "
           "output with a random seed unless its \"dither\" setting is 0)";
    Pcm looped = Render(dir, "tiny.mod", "looped.wav", {"--seconds", "3"});
    ASSERT_GT(looped.Frames(), large.Frames());
    const size_t passSamples = TinyModulePassFrames * 2;
    ASSERT_GE(large.samples.size(), passSamples);
    EXPECT_TRUE(std::equal(large.samples.begin(), large.samples.begin() + passSamples, looped.samples.begin()))
        << "the looped render starts with the same pass";
}

TEST(RenderBehaviour, SecondsCutsAStream) {
    TempDir dir;
    WriteWav(dir.file("in.wav"), MixedTestSignal(44100, 2.0));
    EXPECT_EQ(Render(dir, "in.wav", "a.wav", {"--seconds", "0.5"}).Frames(), 22050u);
    EXPECT_EQ(Render(dir, "in.wav", "b.wav", {"--seconds", "1.00001", "--block", "1000"}).Frames(), 44100u);
    EXPECT_EQ(Render(dir, "in.wav", "c.wav", {"--seconds", "60"}).Frames(), 88200u)
        << "a stream ends where it ends";
}

TEST(RenderBehaviour, StartRendersFromThatFrameOfTheInput) {
    TempDir dir;
    WriteWav(dir.file("in.wav"), MixedTestSignal(44100, 2.0));
    WriteBytes(dir.file("tiny.mod"), TinyModule());
    const Pcm whole = Render(dir, "in.wav", "whole.wav", {});
    const Pcm late = Render(dir, "in.wav", "late.wav", {"--start", "1.25"});
    ASSERT_EQ(late.Frames(), 88200u - 55125u);
    EXPECT_TRUE(std::equal(late.samples.begin(), late.samples.end(), whole.samples.begin() + 2 * 55125));
    EXPECT_EQ(Render(dir, "in.wav", "cut.wav", {"--start", "0.5", "--seconds", "0.25"}).Frames(), 11025u);
    EXPECT_EQ(Render(dir, "in.wav", "end.wav", {"--start", "2"}).Frames(), 0u);
    // The frames skipped are not taken for an input that ended early.
    for (std::vector<std::string> rate : {std::vector<std::string>{}, std::vector<std::string>{"--rate", "30000"}}) {
        std::vector<std::string> args = {dir.file("in.wav"), dir.file("quiet.wav"), "--start", "1.5"};
        args.insert(args.end(), rate.begin(), rate.end());
        const ProcessResult run = RunEqrender(args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.standardError, "");
    }
    // A module starts by time, into its one pass.
    const Pcm pass = Render(dir, "tiny.mod", "pass.wav", {});
    const Pcm rest = Render(dir, "tiny.mod", "rest.wav", {"--start", "0.5"});
    EXPECT_EQ(rest.Frames(), pass.Frames() - 22050u);
}

TEST(RenderBehaviour, RateResamplesTo44100AndScalesTheLength) {
    TempDir dir;
    const size_t inputFrames = 88200;
    WriteWav(dir.file("in.wav"), MixedTestSignal(44100, 2.0));
    struct {
        const char *rate;
        double expectedFrames;
    } cases[] = {{"22050", inputFrames * 2.0}, {"88200", inputFrames / 2.0}, {"44100", inputFrames * 1.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        Pcm out = Render(dir, "in.wav", std::string("out-") + c.rate + ".wav", {"--rate", c.rate});
        EXPECT_EQ(out.rate, 44100);
        EXPECT_NEAR(static_cast<double>(out.Frames()), c.expectedFrames, 8.0);
    }

    Pcm low = MixedTestSignal(22050, 2.0);
    WriteWav(dir.file("low.wav"), low);
    Pcm own = Render(dir, "low.wav", "own.wav", {});
    EXPECT_EQ(own.rate, 22050) << "without --rate the channel's own rate";
    EXPECT_EQ(own.samples, low.samples) << "no stage, no resampling: the input unchanged";
    Pcm resampled = Render(dir, "low.wav", "resampled.wav", {"--rate", "22050"});
    EXPECT_EQ(resampled.rate, 44100);
    EXPECT_NEAR(static_cast<double>(resampled.Frames()), 2.0 * low.Frames(), 8.0);
}

TEST(RenderBehaviour, StdoutCarriesTheSameFramesAsRawLittleEndian) {
    TempDir dir;
    WriteWav(dir.file("in put é.wav"), MixedTestSignal(44100, 1.0));
    Pcm wav = Render(dir, "in put é.wav", "out ü.wav", AllFive);

    std::vector<std::string> args = {dir.file("in put é.wav"), "-"};
    args.insert(args.end(), AllFive.begin(), AllFive.end());
    ProcessResult run = RunEqrender(args, dir.file("raw.s16"));
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    std::vector<uint8_t> raw = FileBytes(dir.file("raw.s16"));
    ASSERT_EQ(raw.size(), wav.samples.size() * 2);
    for (size_t i = 0; i < wav.samples.size(); ++i)
        ASSERT_EQ(static_cast<int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8)), wav.samples[i]) << "sample " << i;
}

TEST(RenderBehaviour, ReplacesAnExistingOutputAndKeepsNoTemporaryFile) {
    TempDir dir;
    WriteWav(dir.file("in.wav"), MixedTestSignal(44100, 0.5));
    WriteBytes(dir.file("out.wav"), {1, 2, 3});
    Render(dir, "in.wav", "out.wav", {"--echo"});
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.wav", "out.wav"}));
    struct stat st;
    ASSERT_EQ(stat(dir.file("out.wav").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0044, 0u) << "readable like any new file, not private like a temp file";
}

TEST(RenderBehaviour, AnOutputLinkKeepsPointingAtTheRenderedFile) {
    TempDir dir;
    WriteWav(dir.file("in.wav"), MixedTestSignal(44100, 0.5));
    ASSERT_EQ(mkdir(dir.file("elsewhere").c_str(), 0755), 0);
    WriteBytes(dir.file("elsewhere/target.wav"), {1, 2, 3});
    ASSERT_EQ(symlink("elsewhere/target.wav", dir.file("link.wav").c_str()), 0);
    Pcm out = Render(dir, "in.wav", "link.wav", {});
    struct stat st;
    ASSERT_EQ(lstat(dir.file("link.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is not replaced by a file";
    EXPECT_EQ(ReadWav(dir.file("elsewhere/target.wav")).samples, out.samples);
    EXPECT_EQ(TempDir::entriesOf(dir.file("elsewhere")), (std::vector<std::string>{"target.wav"}));
}

TEST(RenderBehaviour, HelpPrintsUsageAndSucceeds) {
    TempDir dir;
    ProcessResult run = RunEqrender({"--help"}, dir.file("help.txt"));
    EXPECT_EQ(run.exitCode, 0);
    std::vector<uint8_t> text = FileBytes(dir.file("help.txt"));
    EXPECT_NE(std::string(text.begin(), text.end()).find("Usage: eqrender INPUT OUTPUT"), std::string::npos);
}

struct FailureCase {
    const char *name;
    std::vector<std::string> args; // $ is replaced by the temporary folder
    int exitCode;
    const char *errorMentions;
};

TEST(RenderBehaviour, FailuresSayWhyInOneLineAndLeaveNoFile) {
    const std::vector<FailureCase> cases = {
        {"unknown option", {"$/in.wav", "$/out.wav", "--louder"}, 2, "unknown option --louder"},
        {"value out of range",
         {"$/in.wav", "$/out.wav", "--reverb", "2001,0.5"},
         2,
         "out of range"},
        {"missing output", {"$/in.wav"}, 2, "OUTPUT is missing"},
        {"input does not exist", {"$/nothing.wav", "$/out.wav"}, 1, "cannot be opened"},
        {"input is not playable", {"$/text.wav", "$/out.wav"}, 1, "not a playable file"},
        {"input is empty", {"$/empty.mod", "$/out.wav"}, 1, "empty.mod"},
        {"input is mono", {"$/mono.wav", "$/out.wav", "--echo"}, 1, "stereo"},
        {"output folder does not exist", {"$/in.wav", "$/no/such/dir/out.wav"}, 1, "cannot write"},
        {"output folder is a file", {"$/in.wav", "$/text.wav/out.wav"}, 1, "cannot write"},
        {"output is a folder", {"$/in.wav", "$/folder.wav"}, 1, "is a directory"},
        {"output is a pipe", {"$/in.wav", "$/pipe.wav"}, 1, "not a regular file"},
        {"output too long for a WAV file",
         {"$/tiny.mod", "$/out.wav", "--seconds", "24400"},
         1,
         "4 GiB"},
        {"start beyond the end", {"$/in.wav", "$/out.wav", "--start", "0.6"}, 1, "beyond the end"},
        {"stream known to pass 4 GiB", {"$/long.wav", "$/out.wav", "--rate", "8000"}, 1, "4 GiB"},
        {"module over the size limit",
         {"$/huge.mod", "$/out.wav"},
         1,
         "too large for a module: 513.0 MiB (the limit is 512.0 MiB)"},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteWav(dir.file("in.wav"), MixedTestSignal(44100, 0.5));
        Pcm mono;
        mono.channels = 1;
        mono.samples.assign(4410, 1000);
        WriteWav(dir.file("mono.wav"), mono);
        WriteBytes(dir.file("text.wav"), {'h', 'e', 'l', 'l', 'o', '\n'});
        WriteBytes(dir.file("empty.mod"), {});
        WriteBytes(dir.file("tiny.mod"), TinyModule());
        // Sparse files: a WAV of 1 GiB of sound (5.5 GiB at --rate 8000) and
        // a module 1 MiB over the limit.
        Pcm oneFrame;
        oneFrame.samples = {0, 0};
        WriteWav(dir.file("long.wav"), oneFrame);
        std::vector<uint8_t> header = FileBytes(dir.file("long.wav"));
        ASSERT_EQ(header.size(), 48u);
        for (auto [at, value] : {std::pair<size_t, uint32_t>{4, 36 + (1u << 30)}, {40, 1u << 30}})
            for (int i = 0; i < 4; ++i)
                header[at + i] = static_cast<uint8_t>(value >> (8 * i));
        WriteBytes(dir.file("long.wav"), header);
        ASSERT_EQ(truncate(dir.file("long.wav").c_str(), 44 + (1 << 30)), 0);
        WriteBytes(dir.file("huge.mod"), TinyModule());
        ASSERT_EQ(truncate(dir.file("huge.mod").c_str(), 513 << 20), 0);
        ASSERT_EQ(mkdir(dir.file("folder.wav").c_str(), 0755), 0);
        ASSERT_EQ(mkfifo(dir.file("pipe.wav").c_str(), 0644), 0);
        const std::vector<std::string> before = dir.entries();

        std::vector<std::string> args;
        for (std::string a : c.args) {
            if (a[0] == '$')
                a = dir.path() + a.substr(1);
            args.push_back(a);
        }
        ProcessResult run = RunEqrender(args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(LineCount(run.standardError), 1u) << run.standardError;
        EXPECT_EQ(run.standardError.rfind("eqrender: ", 0), 0u) << run.standardError;
        EXPECT_NE(run.standardError.find(c.errorMentions), std::string::npos) << run.standardError;
        EXPECT_EQ(dir.entries(), before) << "nothing created, nothing removed";
    }
}

TEST(RenderBehaviour, AFailedRenderLeavesAnExistingOutputAsItWas) {
    TempDir dir;
    Pcm mono;
    mono.channels = 1;
    mono.samples.assign(4410, 1000);
    WriteWav(dir.file("mono.wav"), mono);
    WriteBytes(dir.file("out.wav"), {1, 2, 3});
    ProcessResult run = RunEqrender({dir.file("mono.wav"), dir.file("out.wav")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(FileBytes(dir.file("out.wav")), (std::vector<uint8_t>{1, 2, 3}));
}

} // namespace
