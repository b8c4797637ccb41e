// The command line of eqrender: what each option accepts and refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "RenderOptions.h"

namespace {

using Outcome = ParsedCommandLine::Outcome;

// Puts the two files before the extra options, so these cases also check that options may follow
// the positional arguments.
std::vector<std::string> Args(std::initializer_list<const char *> extra) {
    std::vector<std::string> args = {"in.wav", "out.wav"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

struct Accepted {
    const char *name;
    std::vector<std::string> args;
    // Receives the parsed options once the case has parsed as a Render.
    std::function<void(const RenderOptions &)> check;
};

TEST(RenderOptions, AcceptsEachOptionAndStoresItsValue) {
    const std::vector<Accepted> cases = {
        {"nothing but the files", Args({}),
         [](const RenderOptions &o) {
             EXPECT_EQ(o.input, "in.wav");
             EXPECT_EQ(o.output, "out.wav");
             // No stage is switched on unless its own option is given.
             EXPECT_FALSE(o.equalizer || o.echo || o.delayEcho || o.reverb || o.autoGain);
             // rate and seconds are left empty when not given.
             EXPECT_FALSE(o.rate || o.seconds);
             EXPECT_EQ(o.blockFrames, DefaultBlockFrames);
             // A named output file is not stdout.
             EXPECT_FALSE(o.WritesToStdout());
         }},
        {"a journal's replay",
         {"--journal", "heard.eqjournal", "out.flac", "--block", "7"},
         [](const RenderOptions &o) {
             EXPECT_EQ(o.journal, "heard.eqjournal");
             // The journal form takes only JOURNAL and OUTPUT, so input stays empty and the type
             // comes from the .flac extension. --block is still accepted after the files.
             EXPECT_EQ(o.input, "");
             EXPECT_EQ(o.output, "out.flac");
             EXPECT_EQ(o.outputType, OutputType::Flac);
             EXPECT_EQ(o.blockFrames, 7u);
         }},
        {"a preset",
         {"--preset", "warm.preset", "in.wav", "out.wav", "--seconds", "2"},
         [](const RenderOptions &o) {
             // The preset file is kept by name only, and --seconds is still allowed beside it.
             EXPECT_EQ(o.preset, "warm.preset");
             EXPECT_EQ(o.input, "in.wav");
             EXPECT_FALSE(o.equalizer); // the file is read when the render starts
         }},
        {"stdout: raw frames",
         {"in.wav", "-"},
         [](const RenderOptions &o) {
             // "-" as the output means stdout, and without -t the type there is raw.
             EXPECT_TRUE(o.WritesToStdout());
             EXPECT_EQ(o.outputType, OutputType::Raw);
         }},
        {"stdout in a container",
         {"in.wav", "-", "-t", "flac"},
         [](const RenderOptions &o) { EXPECT_EQ(o.outputType, OutputType::Flac); }},
        {"stdin",
         {"-", "out.wav"},
         [](const RenderOptions &o) {
             // "-" as the input reads stdin, which messages call "stdin".
             EXPECT_TRUE(o.ReadsStdin());
             EXPECT_EQ(o.InputName(), "stdin");
         }},
        {"the type by the extension, any case",
         {"in.wav", "Out.FLAC"},
         [](const RenderOptions &o) { EXPECT_EQ(o.outputType, OutputType::Flac); }},
        {"every extension",
         {"in.wav", "a.b/out.oga"},
         [](const RenderOptions &o) { EXPECT_EQ(o.outputType, OutputType::Ogg); }},
        {"-t wins over the extension",
         {"in.wav", "out.wav", "--type=caf"},
         [](const RenderOptions &o) { EXPECT_EQ(o.outputType, OutputType::Caf); }},
        {"-t for a name without extension",
         {"-t", "MP3", "in.wav", "out"},
         [](const RenderOptions &o) { EXPECT_EQ(o.outputType, OutputType::Mp3); }},
        {"quality range ends",
         {"in.wav", "out.opus", "--quality", "1"},
         [](const RenderOptions &o) { EXPECT_EQ(*o.quality, 1.0); }},
        {"quality for lossless FLAC",
         {"in.wav", "out.flac", "--quality", "0"},
         [](const RenderOptions &o) { EXPECT_EQ(*o.quality, 0.0); }},
        {"options before the files",
         {"--echo", "in.wav", "--autogain", "out.wav"},
         [](const RenderOptions &o) {
             // Options and files may be interleaved, and the two files keep their order.
             EXPECT_TRUE(o.echo && o.autoGain);
             EXPECT_EQ(o.output, "out.wav");
         }},
        {"-- ends the options",
         {"--", "-in.wav", "out.wav"},
         [](const RenderOptions &o) { EXPECT_EQ(o.input, "-in.wav"); }},
        {"eq, 31 Hz first, range ends", Args({"--eq", "-14,1,2,3,4,5,6,7,8,14"}),
         [](const RenderOptions &o) {
             // The ten gains are kept in the order given, and amplification is 0 when --amp is
             // absent.
             EXPECT_TRUE(o.equalizer);
             EXPECT_EQ(o.bandGains, (std::array<int32_t, 10>{-14, 1, 2, 3, 4, 5, 6, 7, 8, 14}));
             EXPECT_EQ(o.amplification, 0);
         }},
        {"eq with = and a plus sign", Args({"--eq=+1,0,0,0,0,0,0,0,0,-1"}),
         [](const RenderOptions &o) {
             // A leading plus sign is accepted on a gain.
             EXPECT_EQ(o.bandGains[0], 1);
             EXPECT_EQ(o.bandGains[9], -1);
         }},
        {"amp low end", Args({"--eq", "0,0,0,0,0,0,0,0,0,0", "--amp", "-100"}),
         [](const RenderOptions &o) { EXPECT_EQ(o.amplification, -100); }},
        {"amp high end, before --eq", Args({"--amp", "100", "--eq", "0,0,0,0,0,0,0,0,0,0"}),
         [](const RenderOptions &o) { EXPECT_EQ(o.amplification, 100); }},
        {"eq mode accurate", Args({"--eq", "0,0,0,0,0,0,0,0,0,0", "--eq-mode", "accurate"}),
         [](const RenderOptions &o) { EXPECT_EQ(o.eqMode, EqualizerMode::Accurate); }},
        {"eq mode specified, with =", Args({"--eq-mode=specified", "--eq", "0,0,0,0,0,0,0,0,0,0"}),
         [](const RenderOptions &o) { EXPECT_EQ(o.eqMode, EqualizerMode::Combined); }},
        {"eq mode specified when not given", Args({"--eq", "0,0,0,0,0,0,0,0,0,0"}),
         [](const RenderOptions &o) { EXPECT_EQ(o.eqMode, EqualizerMode::Combined); }},
        {"echo", Args({"--echo"}), [](const RenderOptions &o) { EXPECT_TRUE(o.echo); }},
        {"delay echo, any whole ms and any decimal", Args({"--delay-echo", "7,0.123456"}),
         [](const RenderOptions &o) {
             // The decay must match the literal exactly, so it is parsed to the same double that
             // the compiler makes of 0.123456.
             EXPECT_TRUE(o.delayEcho);
             EXPECT_EQ(o.delayEchoMs, 7);
             EXPECT_EQ(o.delayEchoDecay, 0.123456);
         }},
        {"delay echo range ends", Args({"--delay-echo", "2000,1"}),
         [](const RenderOptions &o) {
             // Both upper ends are inclusive: 2000 ms and a decay of 1.
             EXPECT_EQ(o.delayEchoMs, 2000);
             EXPECT_EQ(o.delayEchoDecay, 1.0);
         }},
        {"delay echo zero, decay without a leading digit", Args({"--delay-echo", "0,.5"}),
         [](const RenderOptions &o) {
             // A delay of 0 ms is allowed, and ".5" parses as 0.5.
             EXPECT_EQ(o.delayEchoMs, 0);
             EXPECT_EQ(o.delayEchoDecay, 0.5);
         }},
        {"reverb", Args({"--reverb=100,0.5"}),
         [](const RenderOptions &o) {
             // Reverb takes the same MS,DECAY form, here given with "=".
             EXPECT_TRUE(o.reverb);
             EXPECT_EQ(o.reverbMs, 100);
             EXPECT_EQ(o.reverbDecay, 0.5);
         }},
        {"negative zero decay is zero", Args({"--reverb", "0,-0"}),
         [](const RenderOptions &o) { EXPECT_FALSE(std::signbit(o.reverbDecay)); }},
        {"autogain", Args({"--autogain"}), [](const RenderOptions &o) { EXPECT_TRUE(o.autoGain); }},
        {"rate low end", Args({"--rate", "100"}),
         [](const RenderOptions &o) { EXPECT_EQ(*o.rate, 100); }},
        {"rate high end", Args({"--rate", "100000"}),
         [](const RenderOptions &o) { EXPECT_EQ(*o.rate, 100000); }},
        {"seconds, decimal", Args({"--seconds", "2.5"}),
         [](const RenderOptions &o) { EXPECT_EQ(*o.seconds, 2.5); }},
        {"start, decimal", Args({"--start", "1.25"}),
         [](const RenderOptions &o) { EXPECT_EQ(*o.start, 1.25); }},
        {"start at the very beginning", Args({"--start", "0"}),
         [](const RenderOptions &o) { EXPECT_EQ(*o.start, 0.0); }},
        {"block of one frame", Args({"--block", "1"}),
         [](const RenderOptions &o) { EXPECT_EQ(o.blockFrames, 1u); }},
        {"largest block", Args({"--block", "1048576"}),
         [](const RenderOptions &o) { EXPECT_EQ(o.blockFrames, 1048576u); }},
        {"all five stages",
         Args({"--eq", "1,2,3,4,5,6,7,8,9,10", "--echo", "--delay-echo", "100,0.5", "--reverb",
               "200,0.25", "--autogain"}),
         [](const RenderOptions &o) {
             // All five stage flags can be on at once.
             EXPECT_TRUE(o.equalizer && o.echo && o.delayEcho && o.reverb && o.autoGain);
         }},
        {"paths with spaces and non-ASCII",
         {"in put é.wav", "out ü.wav"},
         [](const RenderOptions &o) {
             // Paths are stored byte for byte, spaces and UTF-8 included.
             EXPECT_EQ(o.input, "in put é.wav");
             EXPECT_EQ(o.output, "out ü.wav");
         }},
    };
    for (const Accepted &c : cases) {
        // Names the failing case in the test output.
        SCOPED_TRACE(c.name);
        ParsedCommandLine parsed = ParseRenderCommandLine(c.args);
        // ASSERT ends the whole test at the first case not parsed as a Render and prints the
        // parser's message.
        ASSERT_EQ(parsed.outcome, Outcome::Render) << parsed.error;
        c.check(parsed.options);
    }
}

struct Refused {
    std::vector<std::string> args;
    // A substring that the error message must contain.
    const char *errorMentions;
};

TEST(RenderOptions, RefusesWhatIsWrongWithOneLineNamingIt) {
    const std::vector<Refused> cases = {
        {{}, "INPUT and OUTPUT are missing"},
        {{"in.wav"}, "OUTPUT is missing"},
        {{"in.wav", "out.wav", "extra"}, "unexpected argument 'extra'"},
        {{"", "out.wav"}, "must not be empty"},
        {Args({"--bogus"}), "unknown option --bogus"},
        {Args({"-x"}), "unknown option -x"},
        {Args({"--eq"}), "--eq needs a value"},
        {Args({"--eq", "1,2,3,4,5,6,7,8,9"}), "ten gains"},
        {Args({"--eq", "1,2,3,4,5,6,7,8,9,10,11"}), "ten gains"},
        {Args({"--eq", "0,0,0,0,0,0,0,0,0,15"}), "out of range -14..14"},
        {Args({"--eq", "-15,0,0,0,0,0,0,0,0,0"}), "out of range -14..14"},
        {Args({"--eq", "0,0,0,0,0.5,0,0,0,0,0"}), "not a whole number"},
        {Args({"--eq", "0,0,0,0,,0,0,0,0,0"}), "gain 5 is missing"},
        {Args({"--eq", "0,0,0,0,0,0,0,0,0,0", "--eq-mode", "exact"}),
         "--eq-mode needs accurate or specified, got 'exact'"},
        {Args({"--eq", "0,0,0,0,0,0,0,0,0,0", "--eq-mode"}), "--eq-mode needs a value"},
        {Args({"--eq-mode", "accurate"}), "--eq-mode works only together with --eq"},
        {Args({"--eq", "0,0,0,0,0,0,0,0,0,99999999999999999999"}), "out of range -14..14"},
        {Args({"--amp", "10"}), "--amp works only together with --eq"},
        {Args({"--eq", "0,0,0,0,0,0,0,0,0,0", "--amp", "101"}), "out of range -100..100"},
        {Args({"--eq", "0,0,0,0,0,0,0,0,0,0", "--amp", "-101"}), "out of range -100..100"},
        {Args({"--eq", "0,0,0,0,0,0,0,0,0,0", "--amp", "x"}), "not a whole number"},
        {Args({"--echo=1"}), "--echo takes no value"},
        {Args({"--delay-echo", "100"}), "needs MS,DECAY"},
        {Args({"--delay-echo", "100,0.5,1"}), "needs MS,DECAY"},
        {Args({"--delay-echo", "2001,0.5"}), "out of range 0..2000"},
        {Args({"--delay-echo", "-1,0.5"}), "out of range 0..2000"},
        {Args({"--delay-echo", "20.5,0.5"}), "not a whole number"},
        {Args({"--delay-echo", "100,1.01"}), "out of range 0..1"},
        {Args({"--delay-echo", "100,-0.1"}), "out of range 0..1"},
        {Args({"--delay-echo", "100,nan"}), "not a decimal number"},
        {Args({"--delay-echo", "100,1e-1"}), "not a decimal number"},
        {Args({"--delay-echo", "100,0x1"}), "not a decimal number"},
        {Args({"--delay-echo", "100,."}), "not a decimal number"},
        {Args({"--reverb", "3000,0.5"}), "out of range 0..2000"},
        {Args({"--reverb", "100,2"}), "out of range 0..1"},
        {Args({"--reverb", "100,"}), "decay is missing"},
        {Args({"--rate", "99"}), "out of range 100..100000"},
        {Args({"--rate", "100001"}), "out of range 100..100000"},
        {Args({"--rate", "44100.5"}), "not a whole number"},
        {Args({"--seconds", "0"}), "greater than 0"},
        {Args({"--seconds", "-1"}), "out of range"},
        {Args({"--seconds", "inf"}), "not a decimal number"},
        {Args({"--seconds", "1000001"}), "out of range"},
        {Args({"--start", "-0.5"}), "out of range"},
        {Args({"--start", "1e3"}), "not a decimal number"},
        {Args({"--start", ""}), "start is missing"},
        {Args({"--block", "0"}), "out of range 1..1048576"},
        {Args({"--block", "1048577"}), "out of range 1..1048576"},
        {Args({"--block", "4k"}), "not a whole number"},
        {Args({"--echo", "--echo"}), "--echo is given more than once"},
        {Args({"--rate", "1000", "--rate=2000"}), "--rate is given more than once"},
        {Args({"-t", "wav", "--type", "flac"}), "--type is given more than once"},
        {Args({"-t", "vox"}), "unknown type 'vox' (eqrender writes wav, flac, ogg, opus, mp3, "
                              "aiff, w64, rf64, caf, raw)"},
        {Args({"-t"}), "--type needs a value"},
        {Args({"--version=2"}), "--version takes no value"},
        {{"in.wav", "out.xyz"},
         "eqrender writes wav, flac, ogg, opus, mp3, aiff, w64, rf64, caf, raw"},
        {{"in.wav", "out"}, "cannot tell what to write from the name 'out'"},
        {{"in.wav", "dir.flac/out"}, "cannot tell what to write"},
        {Args({"--quality", "0.5"}), "--quality goes only with a compressed type"},
        {{"in.wav", "out.ogg", "--quality", "1.5"}, "out of range 0..1"},
        {{"in.wav", "-", "--quality", "0.5"}, "not raw"},
        {{"--journal", "j", "in.wav", "out.wav"},
         "--journal JOURNAL OUTPUT: unexpected argument 'out.wav'"},
        {{"--journal", "j"}, "--journal JOURNAL OUTPUT: OUTPUT is missing"},
        {{"--journal", "j", "out.wav", "--reverb", "100,0.5"}, "--reverb does not go with it"},
        {{"--journal", "", "out.wav"}, "the journal's file name is empty"},
        {{"--journal", "j", "out.xyz"}, "cannot tell what to write"},
        {Args({"--preset", "p", "--eq", "0,0,0,0,0,0,0,0,0,0"}), "--eq does not go with it"},
        {Args({"--preset", "p", "--rate", "30000"}), "--rate does not go with it"},
        {Args({"--preset", ""}), "the preset's file name is empty"},
        // Control characters in an echoed argument are escaped (found by fuzzing).
        {Args({"--\n"}), "unknown option --\\n"},
        {{"in.wav", "out.wav", "a\tb\x01\x7f"}, "unexpected argument 'a\\tb\\x01\\x7f'"},
        {Args({"--rate", "1\r\n"}), "\\x0d\\n"},
    };
    for (const Refused &c : cases) {
        std::string joined;
        // Brackets make empty arguments visible in the trace, so {"", "out.wav"} shows as "[]
        // [out.wav] ".
        for (const std::string &a : c.args)
            joined += "[" + a + "] ";
        SCOPED_TRACE(joined);
        ParsedCommandLine parsed = ParseRenderCommandLine(c.args);
        // Every case must be a usage error, not a Render, Help or Version.
        ASSERT_EQ(parsed.outcome, Outcome::UsageError);
        EXPECT_NE(parsed.error.find(c.errorMentions), std::string::npos) << parsed.error;
        // The message must stay on one line. The last cases depend on control characters being
        // escaped: "\r" shows as \x0d and "\n" as \n.
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << "one line";
    }
}

// --response prints a table and renders nothing: it takes only the
// equalizer's settings. --stats goes with any render.
TEST(RenderOptions, ResponseTakesOnlyTheEqualizerAndStatsGoWithARender) {
    // --response alone needs no files, and its gains default to all zeros.
    ParsedCommandLine parsed = ParseRenderCommandLine({"--response"});
    ASSERT_EQ(parsed.outcome, Outcome::Render) << parsed.error;
    EXPECT_TRUE(parsed.options.response);
    EXPECT_EQ(parsed.options.bandGains, (std::array<int32_t, 10>{}));

    // Order does not matter here: --amp comes before both --response and --eq.
    parsed = ParseRenderCommandLine({"--amp", "40", "--response", "--eq", "1,2,3,4,5,6,7,8,9,10"});
    ASSERT_EQ(parsed.outcome, Outcome::Render) << parsed.error;
    EXPECT_EQ(parsed.options.amplification, 40);
    EXPECT_EQ(parsed.options.bandGains[9], 10);
    // The amplification alone shapes the response too.
    EXPECT_EQ(ParseRenderCommandLine({"--response", "--amp", "-100"}).outcome, Outcome::Render);
    // --eq-mode is accepted with --response even without --eq.
    parsed = ParseRenderCommandLine({"--response", "--eq-mode", "accurate"});
    ASSERT_EQ(parsed.outcome, Outcome::Render) << parsed.error;
    EXPECT_EQ(parsed.options.eqMode, EqualizerMode::Accurate);

    // --stats is a flag on an ordinary render and does not switch on --response.
    parsed = ParseRenderCommandLine(Args({"--stats", "--echo"}));
    ASSERT_EQ(parsed.outcome, Outcome::Render) << parsed.error;
    EXPECT_TRUE(parsed.options.stats && parsed.options.echo);
    EXPECT_FALSE(parsed.options.response);

    const std::vector<Refused> refused = {
        {{"--response", "in.wav"}, "no INPUT or OUTPUT"},
        {Args({"--response"}), "no INPUT or OUTPUT"},
        {{"--response", "--echo"}, "--echo does not go with it"},
        {{"--response", "--stats"}, "--stats does not go with it"},
        {{"--response", "--rate", "1000"}, "--rate does not go with it"},
        {{"--response", "--response"}, "given more than once"},
        {{"--response=1"}, "takes no value"},
        {{"--response", "--eq", "0,0,0,0,0,0,0,0,0,15"}, "out of range -14..14"},
        {Args({"--stats=yes"}), "takes no value"},
    };
    // These cases have no trace, so errorMentions serves as the assertion's message.
    for (const Refused &c : refused) {
        ParsedCommandLine p = ParseRenderCommandLine(c.args);
        ASSERT_EQ(p.outcome, Outcome::UsageError) << c.errorMentions;
        EXPECT_NE(p.error.find(c.errorMentions), std::string::npos) << p.error;
    }
}

TEST(RenderOptions, HelpAndVersionWinWhereverTheyStandAndWhateverElseIsWrong) {
    // Help and version beat any usage error. Between -h and -V the first given wins: "-V -h" gives
    // Version and "-h --version" gives Help.
    const std::vector<std::pair<std::vector<std::string>, Outcome>> cases = {
        {{"--help"}, Outcome::Help},
        {{"-h"}, Outcome::Help},
        {{"in.wav", "out.wav", "--help"}, Outcome::Help},
        {{"--bogus", "--help"}, Outcome::Help},
        {{"--help", "--rate", "5"}, Outcome::Help},
        {{"--version"}, Outcome::Version},
        {{"-V"}, Outcome::Version},
        {{"in.wav", "out.xyz", "-V"}, Outcome::Version},
        {{"-V", "-h"}, Outcome::Version},
        {{"-h", "--version"}, Outcome::Help},
    };
    for (const auto &[args, outcome] : cases)
        EXPECT_EQ(ParseRenderCommandLine(args).outcome, outcome) << args.front();
    // After -- they are files.
    EXPECT_EQ(ParseRenderCommandLine({"--", "-h", "out.wav"}).outcome, Outcome::Render);
    EXPECT_NE(RenderUsage().find("--delay-echo MS,DECAY"), std::string::npos);
    // rfind with start 0 checks that the version text begins with "eqrender ".
    EXPECT_EQ(RenderVersion().rfind("eqrender ", 0), 0u);
}

} // namespace
