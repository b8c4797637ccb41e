// eqrender as a program: block-size invariance, modules, --rate, --seconds,
// stdout, and the failures that must leave nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "RenderFixtures.h"
#include "SoundFiles.h"

#include <sndfile.h>

namespace {

// Options that switch on every stage with fixed values, the EQ with ten band gains; tests that
// compare renders across settings use these.
const std::vector<std::string> AllFive = {"--eq",      "6,-4,3,0,-2,5,-6,2,4,-3", "--amp", "-30",
                                          "--echo",    "--delay-echo", "60,0.4",   "--reverb",
                                          "140,0.25",  "--autogain"};

// The whole file; a file that cannot be opened gives no bytes.
std::vector<uint8_t> FileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs eqrender on two names inside dir with the options after them, expects exit status 0 and
// reads the output back as WAV, so it suits WAV outputs only.
Pcm Render(const TempDir &dir, const std::string &input, const std::string &output,
           std::vector<std::string> options) {
    std::vector<std::string> args = {dir.file(input), dir.file(output)};
    args.insert(args.end(), options.begin(), options.end());
    ProcessResult run = RunEqrender(args);
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    return ReadWav(dir.file(output));
}

TEST(RenderBehaviour, OutputIsIdenticalWhateverTheBlockSize) {
    // Run once at the input's rate and once resampled, each in a fresh folder.
    for (bool resampled : {false, true}) {
        SCOPED_TRACE(resampled ? "with --rate 30000" : "at the channel's own rate");
        TempDir dir;
        WriteWav(dir.file("in.wav"), MixedTestSignal(44100, 3.0));
        std::vector<std::vector<uint8_t>> outputs;
        // The renders are compared as whole files, header included, so a difference in length or
        // in one byte fails.
        for (const char *block : {"1", "7", "4096"}) {
            std::vector<std::string> options = AllFive;
            options.insert(options.end(), {"--block", block});
            if (resampled)
                options.insert(options.end(), {"--rate", "30000"});
            std::string name = std::string("out-") + block + ".wav";
            Render(dir, "in.wav", name, options);
            outputs.push_back(FileBytes(dir.file(name)));
        }
        // More than the 44 bytes of a plain PCM WAV header, so the files are not equal merely by
        // holding no sound.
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
    // 4410 frames is a tenth of a second at 44100 Hz, the room allowed for notes ringing past the
    // end.
    EXPECT_LE(once.Frames(), TinyModulePassFrames + 4410);
    size_t audible = 0;
    for (int16_t s : once.samples)
        audible += s != 0;
    // More than half the samples are nonzero, so the pass is not mostly silence.
    EXPECT_GT(audible, once.samples.size() / 2) << "the note sounds through the pass";

    Pcm looped = Render(dir, "tiny.mod", "looped.wav", {"--seconds", "3"});
    // 3 s × 44100 = 132300 frames, exactly.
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
    // The pass is TinyModulePassFrames × 2 samples, as stereo samples interleave.
    EXPECT_TRUE(std::equal(large.samples.begin(), large.samples.begin() + passSamples, looped.samples.begin()))
        << "the looped render starts with the same pass";
}

TEST(RenderBehaviour, SecondsCutsAStream) {
    TempDir dir;
    WriteWav(dir.file("in.wav"), MixedTestSignal(44100, 2.0));
    // 0.5 s is 22050 frames at 44100 Hz.
    EXPECT_EQ(Render(dir, "in.wav", "a.wav", {"--seconds", "0.5"}).Frames(), 22050u);
    // 1.00001 s is 44100.44 frames, which lands on 44100; with 1000-frame blocks the last block
    // holds only 100 of them.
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
    // 1.25 s is frame 55125; the late render holds the remaining 88200 − 55125 = 33075 frames,
    // equal to the whole render from sample 2 × 55125 on.
    ASSERT_EQ(late.Frames(), 88200u - 55125u);
    EXPECT_TRUE(std::equal(late.samples.begin(), late.samples.end(), whole.samples.begin() + 2 * 55125));
    EXPECT_EQ(Render(dir, "in.wav", "cut.wav", {"--start", "0.5", "--seconds", "0.25"}).Frames(), 11025u);
    // A start exactly at the end gives an empty output and succeeds, while the failure table's
    // start of 0.6 s on a 0.5 s input fails.
    EXPECT_EQ(Render(dir, "in.wav", "end.wav", {"--start", "2"}).Frames(), 0u);
    // Decimal seconds land on the nearest frame, as sox's trim: 0.7 x 44100
    // is 30869.99... in binary, and the frame is 30870.
    const Pcm decimal = Render(dir, "in.wav", "decimal.wav", {"--start", "0.7"});
    ASSERT_EQ(decimal.Frames(), 88200u - 30870u);
    EXPECT_TRUE(std::equal(decimal.samples.begin(), decimal.samples.end(),
                           whole.samples.begin() + 2 * 30870));
    // --seconds rounds the same way: 0.7 s also gives 30870 frames.
    EXPECT_EQ(Render(dir, "in.wav", "short.wav", {"--seconds", "0.7"}).Frames(), 30870u);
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
    // Half a second is 22050 frames cut from the front of the pass.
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
    // --rate gives the input's rate: read as 22050 Hz, 88200 frames become twice as many at 44100
    // Hz; read as 88200 Hz, half as many.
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
    // Given the rate the file already has, --rate still resamples to 44100 Hz, doubling the
    // frames.
    EXPECT_NEAR(static_cast<double>(resampled.Frames()), 2.0 * low.Frames(), 8.0);
}

TEST(RenderBehaviour, StdoutCarriesTheSameFramesAsRawLittleEndian) {
    TempDir dir;
    // A space and non-ASCII letters in both names check that paths pass through as they are.
    WriteWav(dir.file("in put é.wav"), MixedTestSignal(44100, 1.0));
    Pcm wav = Render(dir, "in put é.wav", "out ü.wav", AllFive);

    std::vector<std::string> args = {dir.file("in put é.wav"), "-"};
    args.insert(args.end(), AllFive.begin(), AllFive.end());
    // Output "-" goes to stdout, which this call collects in raw.s16.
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
    // Exactly the two files remain: the old bytes were replaced and no temporary file is left.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.wav", "out.wav"}));
    struct stat st;
    ASSERT_EQ(stat(dir.file("out.wav").c_str(), &st), 0);
    // 0044 are the group- and other-read bits; at least one must be set.
    EXPECT_NE(st.st_mode & 0044, 0u) << "readable like any new file, not private like a temp file";
}

TEST(RenderBehaviour, AnOutputLinkKeepsPointingAtTheRenderedFile) {
    TempDir dir;
    WriteWav(dir.file("in.wav"), MixedTestSignal(44100, 0.5));
    ASSERT_EQ(mkdir(dir.file("elsewhere").c_str(), 0755), 0);
    WriteBytes(dir.file("elsewhere/target.wav"), {1, 2, 3});
    // The link's target is relative to the link's folder, so it names elsewhere/target.wav inside
    // dir.
    ASSERT_EQ(symlink("elsewhere/target.wav", dir.file("link.wav").c_str()), 0);
    Pcm out = Render(dir, "in.wav", "link.wav", {});
    struct stat st;
    ASSERT_EQ(lstat(dir.file("link.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is not replaced by a file";
    EXPECT_EQ(ReadWav(dir.file("elsewhere/target.wav")).samples, out.samples);
    // The render went into the target itself: no other file appears beside it.
    EXPECT_EQ(TempDir::entriesOf(dir.file("elsewhere")), (std::vector<std::string>{"target.wav"}));
}

TEST(RenderBehaviour, HelpAndVersionPrintAndSucceed) {
    TempDir dir;
    for (auto [option, says] :
         {std::pair<const char *, const char *>{"--help", "Usage: eqrender INPUT OUTPUT"},
          {"-h", "Usage: eqrender INPUT OUTPUT"},
          {"--version", "eqrender "},
          {"-V", "eqrender "}}) {
        ProcessResult run = RunEqrender({option}, dir.file("said.txt"));
        EXPECT_EQ(run.exitCode, 0) << option;
        std::vector<uint8_t> text = FileBytes(dir.file("said.txt"));
        // rfind(says, 0) == 0 means the text starts with says.
        EXPECT_EQ(std::string(text.begin(), text.end()).rfind(says, 0), 0u) << option;
    }
}

// A file of the test signal in one of libsndfile's formats.
std::string SoundFile(const TempDir &dir, const std::string &name, int format, int rate = 44100) {
    // One second of the test signal at rate, two channels; returns the file's path.
    testsupport::WriteSoundFile(dir.file(name), format, rate, 2,
                                MixedTestSignal(rate, 1.0).samples);
    return dir.file(name);
}

// A file's format as libsndfile reads it (SF_FORMAT_*), its rate and its frames.
struct Written {
    int format = 0;
    int rate = 0;
    Pcm pcm;
};

// A file libsndfile cannot open gives format 0 and no samples.
Written ReadBack(const std::string &path) {
    Written w;
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return w;
    w.format = info.format;
    w.rate = info.samplerate;
    w.pcm.rate = info.samplerate;
    w.pcm.channels = info.channels;
    std::vector<int16_t> block(4096 * 2);
    sf_count_t got;
    // Reads up to 4096 frames at a time as 16-bit samples until none are left; got frames are got
    // × channels samples.
    while ((got = sf_readf_short(f, block.data(), 4096)) > 0)
        w.pcm.samples.insert(w.pcm.samples.end(), block.begin(),
                             block.begin() + got * info.channels);
    sf_close(f);
    return w;
}

TEST(RenderBehaviour, StdinIsReadAsTheFileWouldBe) {
    TempDir dir;
    // Each container is written from the same one-second signal; the MP3 needs the lame program.
    SoundFile(dir, "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    SoundFile(dir, "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    SoundFile(dir, "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    SoundFile(dir, "in-float.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT);
    WriteWav(dir.file("in.wav"), MixedTestSignal(44100, 1.0));
    ASSERT_EQ(std::system(("lame --quiet -b 128 " + ShellQuote(dir.file("in.wav")) + " " +
                           ShellQuote(dir.file("in.mp3")))
                              .c_str()),
              0)
        << "lame makes the MP3";
    // What eqrender reads from a pipe: the file itself (cat), or sox's WAV of it.
    struct {
        const char *file;
        bool throughSox;
        std::vector<std::string> options;
    } cases[] = {
        {"in.aiff", true, {}},
        {"in.flac", false, {"--start", "0.7", "--echo", "--reverb", "100,0.3", "--autogain"}},
        {"in.ogg", false, {"--rate", "30000"}},
        {"in.mp3", false, {"--delay-echo", "60,0.4"}},
        {"in-float.w64", false, {}},
    };
    // Each file is rendered twice, from its path to WAV and from a pipe to FLAC; FLAC being
    // lossless, its decoded samples must equal the WAV's. AIFF goes down the pipe as sox's WAV of
    // it, the others as the file's own bytes.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = dir.file(c.file);
        const std::string producer =
            c.throughSox ? "sox " + ShellQuote(file) + " -t wav -" : "cat " + ShellQuote(file);
        std::vector<std::string> args = {file, dir.file("from-file.wav")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ProcessResult run = RunEqrender(args);
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        args[0] = "-";
        args[1] = dir.file("from-pipe.flac");
        run = RunEqrenderAfter(producer, args);
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        EXPECT_EQ(run.standardError, "");
        const Pcm fromFile = ReadWav(dir.file("from-file.wav"));
        // More than 10000 frames, so the renders are not equal merely by being empty.
        ASSERT_GT(fromFile.Frames(), 10000u);
        EXPECT_TRUE(ReadBack(dir.file("from-pipe.flac")).pcm.samples == fromFile.samples);
    }
    // A pipe that carries no stream says so, and leaves nothing.
    ProcessResult run = RunEqrenderAfter("printf 'not sound'", {"-", dir.file("out.wav")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.standardError.find("stdin: not a stream"), std::string::npos)
        << run.standardError;
    // A start of 5 s on a 1 s input fails when read from a pipe too, and no out.wav is left.
    run = RunEqrenderAfter("cat " + ShellQuote(dir.file("in.flac")),
                           {"-", dir.file("out.wav"), "--start", "5"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.standardError.find("beyond the end"), std::string::npos) << run.standardError;
    EXPECT_FALSE(std::ifstream(dir.file("out.wav")).good());
}

TEST(RenderBehaviour, TheOutputsExtensionOrTypeSaysWhatIsWritten) {
    TempDir dir;
    WriteWav(dir.file("in.wav"), MixedTestSignal(44100, 1.0));
    SoundFile(dir, "in48.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000);
    // The WAV render with every stage is what each lossless output must decode back to.
    const Pcm wav = Render(dir, "in.wav", "out.wav", AllFive);
    struct {
        std::string output;
        std::vector<std::string> options;
        int format; // what libsndfile reads back
        bool exact; // the render's frames, bit for bit
    } cases[] = {
        {"out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
        {"out.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true},
        {"out.w64", {}, SF_FORMAT_W64 | SF_FORMAT_PCM_16, true},
        {"out.rf64", {}, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, true},
        {"out.caf", {}, SF_FORMAT_CAF | SF_FORMAT_PCM_16, true},
        {"out.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
        {"out.mp3", {"--quality", "0.8"}, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false},
        {"flac.wav", {"-t", "flac"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
        {"-", {"-t", "flac", "--quality", "0"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
        {"-", {"-t", "wav"}, SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output + (c.options.empty() ? "" : " " + c.options[0] + " " + c.options[1]));
        std::vector<std::string> args = {dir.file("in.wav"),
                                         c.output == "-" ? "-" : dir.file(c.output)};
        args.insert(args.end(), AllFive.begin(), AllFive.end());
        args.insert(args.end(), c.options.begin(), c.options.end());
        ProcessResult run = RunEqrender(args, dir.file("stdout"));
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        // For output "-" the bytes went to the file named stdout.
        const Written w = ReadBack(dir.file(c.output == "-" ? "stdout" : c.output));
        EXPECT_EQ(w.format, c.format);
        EXPECT_EQ(w.rate, 44100);
        EXPECT_EQ(w.pcm.channels, 2);
        if (c.exact) {
            EXPECT_TRUE(w.pcm.samples == wav.samples) << "decodes back to the render";
        } else {
            // Lossy outputs are held only to length: at least 9/10 of the frames, in integer
            // arithmetic.
            EXPECT_GE(w.pcm.Frames(), wav.Frames() * 9 / 10);
        }
    }
    // Raw frames in a file are what stdout carries.
    std::vector<std::string> raw = {dir.file("in.wav"), dir.file("out.raw")};
    raw.insert(raw.end(), AllFive.begin(), AllFive.end());
    ASSERT_EQ(RunEqrender(raw).exitCode, 0);
    raw[1] = "-";
    ASSERT_EQ(RunEqrender(raw, dir.file("stdout.raw")).exitCode, 0);
    // Two bytes per sample and no header.
    EXPECT_EQ(FileBytes(dir.file("out.raw")).size(), wav.samples.size() * 2);
    EXPECT_TRUE(FileBytes(dir.file("out.raw")) == FileBytes(dir.file("stdout.raw")));
    // Opus holds only some rates: 44100 Hz becomes 48000 Hz.
    ProcessResult opus = RunEqrender({dir.file("in.wav"), dir.file("out.opus")});
    ASSERT_EQ(opus.exitCode, 0) << opus.standardError;
    const Written resampled = ReadBack(dir.file("out.opus"));
    EXPECT_EQ(resampled.format, SF_FORMAT_OGG | SF_FORMAT_OPUS);
    EXPECT_EQ(resampled.rate, 48000);
    EXPECT_NEAR(static_cast<double>(resampled.pcm.Frames()), 48000.0, 1000.0) << "one second";
    // At the rates it takes as they are; the quality is the encoder's.
    for (const char *quality : {"0", "1"}) {
        ProcessResult run =
            RunEqrender({dir.file("in48.wav"), dir.file(std::string("q") + quality + ".opus"),
                         "--quality", quality});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        const Written w = ReadBack(dir.file(std::string("q") + quality + ".opus"));
        EXPECT_EQ(w.format, SF_FORMAT_OGG | SF_FORMAT_OPUS);
        EXPECT_EQ(w.rate, 48000);
    }
    EXPECT_LT(FileBytes(dir.file("q0.opus")).size(), FileBytes(dir.file("q1.opus")).size())
        << "--quality 0 makes the smaller file";
}

TEST(RenderBehaviour, NoAudioDataGoesToATerminal) {
    TempDir dir;
    WriteWav(dir.file("in.wav"), MixedTestSignal(44100, 0.5));
    struct {
        std::vector<std::string> args;
        bool stdinToo;
        const char *says;
    } cases[] = {
        {{dir.file("in.wav"), "-"}, false, "stdout is a terminal"},
        {{dir.file("in.wav"), "-", "-t", "wav"}, false, "stdout is a terminal"},
        {{"-", dir.file("out.wav")}, true, "stdin is a terminal"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        std::string shown;
        ProcessResult run = RunEqrenderOnTerminal(c.args, c.stdinToo, &shown);
        // Exit status 2, as for the usage errors in the failure table; afterwards only in.wav is
        // in the folder.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(LineCount(run.standardError), 1u) << run.standardError;
        EXPECT_NE(run.standardError.find(c.says), std::string::npos) << run.standardError;
        EXPECT_EQ(shown, "") << "nothing reached the terminal";
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.wav"}));
}

// One failing run: its arguments, the exit status it must end with and text the one stderr line
// must contain.
struct FailureCase {
    const char *name;
    std::vector<std::string> args; // $ is replaced by the temporary folder
    int exitCode;
    const char *errorMentions;
};

TEST(RenderBehaviour, FailuresSayWhyInOneLineAndLeaveNoFile) {
    // Usage errors exit with status 2, failures while reading or writing with 1.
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
        {"the same in AIFF",
         {"$/long.wav", "$/out.aiff", "--rate", "8000"},
         1,
         "an AIFF file holds at most 4 GiB"},
        {"module over the size limit",
         {"$/huge.mod", "$/out.wav"},
         1,
         "too large for a module: 513.0 MiB (the limit is 512.0 MiB)"},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so the before/after comparison sees only this run.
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
        // 44 bytes of WAV header plus one stereo 16-bit frame of 4 bytes.
        ASSERT_EQ(header.size(), 48u);
        // At offsets 4 and 40 sit the RIFF size (36 + data size) and the data size, little-endian;
        // both now claim 1 GiB of data.
        for (auto [at, value] : {std::pair<size_t, uint32_t>{4, 36 + (1u << 30)}, {40, 1u << 30}})
            for (int i = 0; i < 4; ++i)
                header[at + i] = static_cast<uint8_t>(value >> (8 * i));
        WriteBytes(dir.file("long.wav"), header);
        // truncate extends the file to 44 + 1 GiB bytes without the test writing them.
        ASSERT_EQ(truncate(dir.file("long.wav").c_str(), 44 + (1 << 30)), 0);
        WriteBytes(dir.file("huge.mod"), TinyModule());
        // 513 << 20 = 537919488 bytes.
        ASSERT_EQ(truncate(dir.file("huge.mod").c_str(), 513 << 20), 0);
        ASSERT_EQ(mkdir(dir.file("folder.wav").c_str(), 0755), 0);
        ASSERT_EQ(mkfifo(dir.file("pipe.wav").c_str(), 0644), 0);
        // A symbolic and a hard link to in.wav are no case's argument; they are entries the
        // before/after comparison must also find unchanged.
        ASSERT_EQ(symlink("in.wav", dir.file("link.wav").c_str()), 0);
        ASSERT_EQ(link(dir.file("in.wav").c_str(), dir.file("hard.wav").c_str()), 0);
        const std::vector<std::string> before = dir.entries();
        const std::vector<uint8_t> input = FileBytes(dir.file("in.wav"));

        std::vector<std::string> args;
        for (std::string a : c.args) {
            // Only a leading $ is replaced by the folder's path.
            if (a[0] == '$')
                a = dir.path() + a.substr(1);
            args.push_back(a);
        }
        ProcessResult run = RunEqrender(args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(LineCount(run.standardError), 1u) << run.standardError;
        // The line starts with the program's name.
        EXPECT_EQ(run.standardError.rfind("eqrender: ", 0), 0u) << run.standardError;
        EXPECT_NE(run.standardError.find(c.errorMentions), std::string::npos) << run.standardError;
        EXPECT_EQ(dir.entries(), before) << "nothing created, nothing removed";
        // in.wav keeps its bytes even where it is the input of a failed run.
        EXPECT_TRUE(FileBytes(dir.file("in.wav")) == input) << "the input as it was";
    }
}

TEST(RenderBehaviour, AFailedRenderLeavesAnExistingOutputAsItWas) {
    TempDir dir;
    Pcm mono;
    mono.channels = 1;
    mono.samples.assign(4410, 1000);
    WriteWav(dir.file("mono.wav"), mono);
    WriteBytes(dir.file("out.wav"), {1, 2, 3});
    // This run has no stage option, unlike the table's mono case with --echo, and it must still
    // fail and leave the old bytes.
    ProcessResult run = RunEqrender({dir.file("mono.wav"), dir.file("out.wav")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(FileBytes(dir.file("out.wav")), (std::vector<uint8_t>{1, 2, 3}));
}

} // namespace
