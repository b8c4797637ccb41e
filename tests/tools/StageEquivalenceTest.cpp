// Each stage rendered by eqrender through the real engine gives exactly what
// the stage gives when run directly, in one call, on the decoded frames.
#include <gtest/gtest.h>

#include <functional>

#include "AutoGain.h"
#include "DelayEcho.h"
#include "EQFilters.h"
#include "EffectDefaults.h"
#include "Echo.h"
#include "EqualizerSettings.h"
#include "EqualizerStage.h"
#include "RenderFixtures.h"
#include "Reverb.h"

namespace {

void RunOnce(DSPPROC *stage, std::vector<int16_t> &samples) {
    stage(0, 0, samples.data(), static_cast<uint32_t>(samples.size() * sizeof(int16_t)), nullptr);
}

// What the window does when the equalizer is switched on with these sliders,
// from the program-start history.
void Equalizer(std::vector<int16_t> &samples, std::array<int32_t, 10> gains, int32_t amplification) {
    ClearHistory();
    const int32_t centred[10] = {};
    ApplyEqualizerPositions(centred, 0, 100); // the filter in force at start
    int32_t positions[10];
    for (int i = 0; i < 10; ++i)
        positions[i] = -gains[i];
    ApplyEqualizerPositions(positions, -amplification, 100);
    RunOnce(EqualizerDSP, samples);
}

void FixedEcho(std::vector<int16_t> &samples) {
    EchoSwitchOn();
    RunOnce(EchoDSP, samples);
}

void AdjustableEcho(std::vector<int16_t> &samples, int32_t ms, double decay) {
    EchoDelayMs = ms;
    EchoDecay = decay;
    DelayEchoSwitchOn();
    RunOnce(DelayEchoDSP, samples);
}

void Reverberation(std::vector<int16_t> &samples, int32_t ms, double decay) {
    ReverbDelayMs = ms;
    ReverbDecay = decay;
    ReverbSwitchOn();
    RunOnce(ReverbDSP, samples);
}

void AutomaticGain(std::vector<int16_t> &samples, int rate) {
    AutoGainSwitchOn(static_cast<int64_t>(rate) * 4); // one second of 16-bit stereo
    RunOnce(AutoGainDSP, samples);
}

struct StageCase {
    const char *name;
    int rate;
    std::vector<std::string> options;
    std::function<void(std::vector<int16_t> &, int rate)> direct;
    size_t warningLines = 0; // lines eqrender writes on stderr
};

// Test logs name the case instead of dumping its bytes.
void PrintTo(const StageCase &c, std::ostream *os) { *os << c.name; }

class StageEquivalence : public testing::TestWithParam<StageCase> {};

TEST_P(StageEquivalence, EngineOutputEqualsTheStageRunDirectly) {
    const StageCase &c = GetParam();
    TempDir dir;
    Pcm input = MixedTestSignal(c.rate, 4.0);
    WriteWav(dir.file("in.wav"), input);

    std::vector<std::string> args = {dir.file("in.wav"), dir.file("out.wav")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProcessResult run = RunEqrender(args);
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    if (c.warningLines == 0)
        EXPECT_EQ(run.standardError, "") << "no progress output when stderr is not a terminal";
    else
        EXPECT_EQ(LineCount(run.standardError), c.warningLines) << run.standardError;
    Pcm rendered = ReadWav(dir.file("out.wav"));

    SetEffectStartValues();
    std::vector<int16_t> expected = input.samples;
    c.direct(expected, c.rate);

    EXPECT_EQ(rendered.rate, c.rate) << "the output keeps the channel's own rate";
    EXPECT_EQ(rendered.channels, 2);
    ASSERT_EQ(rendered.samples.size(), expected.size());
    size_t differing = 0, first = expected.size();
    for (size_t i = 0; i < expected.size(); ++i)
        if (rendered.samples[i] != expected[i]) {
            ++differing;
            first = std::min(first, i);
        }
    EXPECT_EQ(differing, 0u) << "first difference at sample " << first;
    EXPECT_NE(expected, input.samples) << "the case should change the sound";
}

const std::array<int32_t, 10> Mixed = {6, -4, 3, 0, -2, 5, -6, 2, 4, -3};

INSTANTIATE_TEST_SUITE_P(
    EachStageAndAllTogether, StageEquivalence,
    testing::Values(
        StageCase{"EqualizerMixed", 44100, {"--eq", "6,-4,3,0,-2,5,-6,2,4,-3", "--amp", "20"},
                  [](std::vector<int16_t> &s, int) { Equalizer(s, Mixed, 20); }},
        // An unstable setting renders with the flat filter of the centred sliders, and says so.
        StageCase{"EqualizerUnstable", 44100, {"--eq", "0,0,0,0,0,14,0,0,0,0", "--amp", "100"},
                  [](std::vector<int16_t> &s, int) { Equalizer(s, {}, 0); }, 1},
        StageCase{"EqualizerAllUpAtTheEdge", 44100, {"--eq", "14,14,14,14,14,14,14,14,14,14", "--amp", "9"},
                  [](std::vector<int16_t> &s, int) {
                      Equalizer(s, {14, 14, 14, 14, 14, 14, 14, 14, 14, 14}, 9);
                  }},
        StageCase{"EqualizerAllUpUnstable", 44100, {"--eq", "14,14,14,14,14,14,14,14,14,14", "--amp", "10"},
                  [](std::vector<int16_t> &s, int) { Equalizer(s, {}, 0); }, 1},
        StageCase{"EqualizerCentredAmpLow", 44100, {"--eq", "0,0,0,0,0,0,0,0,0,0", "--amp", "-100"},
                  [](std::vector<int16_t> &s, int) { Equalizer(s, {}, -100); }},
        StageCase{"Echo", 44100, {"--echo"}, [](std::vector<int16_t> &s, int) { FixedEcho(s); }},
        StageCase{"AdjustableEcho", 44100, {"--delay-echo", "7,0.9"},
                  [](std::vector<int16_t> &s, int) { AdjustableEcho(s, 7, 0.9); }},
        StageCase{"AdjustableEchoZeroDelay", 44100, {"--delay-echo", "0,0.5"},
                  [](std::vector<int16_t> &s, int) { AdjustableEcho(s, 0, 0.5); }},
        StageCase{"Reverb", 44100, {"--reverb", "100,0.5"},
                  [](std::vector<int16_t> &s, int) { Reverberation(s, 100, 0.5); }},
        StageCase{"ReverbShorterThanTaps", 44100, {"--reverb", "0,0.3"},
                  [](std::vector<int16_t> &s, int) { Reverberation(s, 0, 0.3); }},
        StageCase{"AutoGain", 44100, {"--autogain"},
                  [](std::vector<int16_t> &s, int rate) { AutomaticGain(s, rate); }},
        StageCase{"AutoGainAt22050", 22050, {"--autogain"},
                  [](std::vector<int16_t> &s, int rate) { AutomaticGain(s, rate); }},
        StageCase{"AllFiveInOrder",
                  44100,
                  {"--autogain", "--reverb", "140,0.25", "--delay-echo", "60,0.4", "--echo", "--eq",
                   "6,-4,3,0,-2,5,-6,2,4,-3"},
                  [](std::vector<int16_t> &s, int rate) {
                      Equalizer(s, Mixed, 0);
                      FixedEcho(s);
                      AdjustableEcho(s, 60, 0.4);
                      Reverberation(s, 140, 0.25);
                      AutomaticGain(s, rate);
                  }}),
    [](const testing::TestParamInfo<StageCase> &info) { return std::string(info.param.name); });

} // namespace
