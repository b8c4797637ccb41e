// Each stage rendered by eqrender through the real engine gives exactly what
// the stage gives when run directly, in one call, on the decoded frames.
#include <gtest/gtest.h>

#include <functional>

#include "EqualizerSettings.h"
#include "RenderFixtures.h"
#include "StageSet.h"

namespace {

using Samples = std::vector<int16_t>;

// One call of the stage's own procedure over all the samples.
template <class S>
void RunOnce(S &stage, Samples &samples) {
    // The whole buffer is handed over as one block, with its length in bytes at two per int16_t
    // sample, so 1000 samples are passed as 2000 bytes.
    RunStage<S>(0, 0, samples.data(), static_cast<uint32_t>(samples.size() * sizeof(int16_t)),
                &stage);
}

// What the window does when the equalizer is switched on with these sliders,
// from the program-start history.
void SwitchedOnEqualizer(StageSet &set, Samples &samples, int rate, std::array<int32_t, 10> gains,
                         int32_t amplification) {
    // Centred sliders with amplification 0 are applied first, so the chosen positions start from
    // the same filter that a freshly started window has in force; the unstable cases below expect
    // that filter to stay.
    const int32_t centred[10] = {};
    ApplyEqualizerPositions(set.equalizer, centred, 0, 100); // the filter in force at start
    int32_t positions[10];
    for (int i = 0; i < 10; ++i)
        positions[i] = -gains[i];
    ApplyEqualizerPositions(set.equalizer, positions, -amplification, 100);
    // The rate goes to prepare only after the filter has been set from the positions.
    set.equalizer.prepare(static_cast<uint32_t>(rate));
    RunOnce(set.equalizer, samples);
}

// The same in the accurate mode, designed for the source's rate.
void AccurateEqualizer(StageSet &set, Samples &samples, int rate, std::array<int32_t, 10> gains,
                       int32_t amplification) {
    int32_t positions[10];
    for (int i = 0; i < 10; ++i)
        positions[i] = -gains[i];
    // The accurate mode has no centred start step; the mode is set before prepare, so the filter
    // is designed for the rate given (48000 in its case).
    ApplyEqualizerSliders(set.equalizer, positions, -amplification, 100);
    set.SetEqualizerMode(EqualizerMode::Accurate);
    set.equalizer.prepare(static_cast<uint32_t>(rate));
    RunOnce(set.equalizer, samples);
}

// The fixed echo takes no settings: it only needs the rate.
void FixedEcho(StageSet &set, Samples &samples, int rate) {
    set.echo.prepare(static_cast<uint32_t>(rate));
    RunOnce(set.echo, samples);
}

void AdjustableEcho(StageSet &set, Samples &samples, int rate, int32_t ms, double decay) {
    // The delay and decay are written into the stage's fields before prepare is given the rate.
    set.delayEcho.EchoDelayMs = ms;
    set.delayEcho.EchoDecay = decay;
    set.delayEcho.prepare(static_cast<uint32_t>(rate));
    RunOnce(set.delayEcho, samples);
}

// The same order as AdjustableEcho: delay in milliseconds and decay first, then prepare.
void Reverberation(StageSet &set, Samples &samples, int rate, int32_t ms, double decay) {
    set.reverb.ReverbDelayMs = ms;
    set.reverb.ReverbDecay = decay;
    set.reverb.prepare(static_cast<uint32_t>(rate));
    RunOnce(set.reverb, samples);
}

// Automatic gain takes no settings either, so only the rate differs between its two cases.
void AutomaticGain(StageSet &set, Samples &samples, int rate) {
    set.autoGain.prepare(static_cast<uint32_t>(rate));
    RunOnce(set.autoGain, samples);
}

struct StageCase {
    const char *name;
    int rate;
    // These follow the input and output paths on eqrender's command line.
    std::vector<std::string> options;
    // Runs the stages of a new set directly, as eqrender switches them on.
    std::function<void(StageSet &, Samples &, int rate)> direct;
    // When 0, stderr must be empty; otherwise its line count must equal this, which is 1 for the
    // two unstable equalizer cases.
    size_t warningLines = 0; // lines eqrender writes on stderr
};

// Test logs name the case instead of dumping its bytes.
void PrintTo(const StageCase &c, std::ostream *os) { *os << c.name; }

class StageEquivalence : public testing::TestWithParam<StageCase> {};

// A generated 4-second signal is rendered by eqrender, and the case's direct function runs on a
// copy of the same samples; the two are then compared sample by sample.
TEST_P(StageEquivalence, EngineOutputEqualsTheStageRunDirectly) {
    const StageCase &c = GetParam();
    TempDir dir;
    Pcm input = MixedTestSignal(c.rate, 4.0);
    WriteWav(dir.file("in.wav"), input);

    std::vector<std::string> args = {dir.file("in.wav"), dir.file("out.wav")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProcessResult run = RunEqrender(args);
    // Stops the case here, showing what eqrender wrote on stderr, since there would be no output
    // file to compare.
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    if (c.warningLines == 0)
        EXPECT_EQ(run.standardError, "") << "no progress output when stderr is not a terminal";
    else
        EXPECT_EQ(LineCount(run.standardError), c.warningLines) << run.standardError;
    Pcm rendered = ReadWav(dir.file("out.wav"));

    // Each case gets a new StageSet, so no stage state from another case reaches the direct run.
    StageSet set;
    std::vector<int16_t> expected = input.samples;
    c.direct(set, expected, c.rate);

    EXPECT_EQ(rendered.rate, c.rate) << "the output keeps the channel's own rate";
    EXPECT_EQ(rendered.channels, 2);
    ASSERT_EQ(rendered.samples.size(), expected.size());
    // first starts at expected.size() and stays there when nothing differs; differing counts every
    // mismatch rather than stopping at the first one.
    size_t differing = 0, first = expected.size();
    for (size_t i = 0; i < expected.size(); ++i)
        if (rendered.samples[i] != expected[i]) {
            ++differing;
            first = std::min(first, i);
        }
    EXPECT_EQ(differing, 0u) << "first difference at sample " << first;
    // This rules out a case that passes only because neither side changed the signal.
    EXPECT_NE(expected, input.samples) << "the case should change the sound";
}

// These gains are shared by every case that passes "6,-4,3,0,-2,5,-6,2,4,-3" to --eq.
const std::array<int32_t, 10> Mixed = {6, -4, 3, 0, -2, 5, -6, 2, 4, -3};

INSTANTIATE_TEST_SUITE_P(
    EachStageAndAllTogether, StageEquivalence,
    testing::Values(
        StageCase{
            "EqualizerMixed",
            44100,
            {"--eq", "6,-4,3,0,-2,5,-6,2,4,-3", "--amp", "20"},
            [](StageSet &t, Samples &s, int rate) { SwitchedOnEqualizer(t, s, rate, Mixed, 20); }},
        // An unstable setting renders with the flat filter of the centred sliders, and says so.
        StageCase{"EqualizerUnstable",
                  44100,
                  {"--eq", "0,0,0,0,0,14,0,0,0,0", "--amp", "100"},
                  [](StageSet &t, Samples &s, int rate) { SwitchedOnEqualizer(t, s, rate, {}, 0); },
                  1},
        StageCase{"EqualizerAllUpAtTheEdge",
                  44100,
                  {"--eq", "14,14,14,14,14,14,14,14,14,14", "--amp", "9"},
                  [](StageSet &t, Samples &s, int rate) {
                      // With all sliders at 14, --amp 9 keeps the chosen filter, while --amp 10 in
                      // the next case falls back to the centred filter with one warning line.
                      SwitchedOnEqualizer(t, s, rate, {14, 14, 14, 14, 14, 14, 14, 14, 14, 14}, 9);
                  }},
        StageCase{"EqualizerAllUpUnstable",
                  44100,
                  {"--eq", "14,14,14,14,14,14,14,14,14,14", "--amp", "10"},
                  [](StageSet &t, Samples &s, int rate) { SwitchedOnEqualizer(t, s, rate, {}, 0); },
                  1},
        StageCase{
            "EqualizerCentredAmpLow",
            44100,
            {"--eq", "0,0,0,0,0,0,0,0,0,0", "--amp", "-100"},
            [](StageSet &t, Samples &s, int rate) { SwitchedOnEqualizer(t, s, rate, {}, -100); }},
        StageCase{"EqualizerAccurateAt48000",
                  48000,
                  {"--eq", "6,-4,3,0,-2,5,-6,2,4,-3", "--amp", "20", "--eq-mode", "accurate"},
                  [](StageSet &t, Samples &s, int rate) { AccurateEqualizer(t, s, rate, Mixed, 20); }},
        StageCase{"Echo",
                  44100,
                  {"--echo"},
                  [](StageSet &t, Samples &s, int rate) { FixedEcho(t, s, rate); }},
        StageCase{"AdjustableEcho",
                  44100,
                  {"--delay-echo", "7,0.9"},
                  [](StageSet &t, Samples &s, int rate) { AdjustableEcho(t, s, rate, 7, 0.9); }},
        StageCase{"AdjustableEchoZeroDelay",
                  44100,
                  {"--delay-echo", "0,0.5"},
                  [](StageSet &t, Samples &s, int rate) { AdjustableEcho(t, s, rate, 0, 0.5); }},
        StageCase{"Reverb",
                  44100,
                  {"--reverb", "100,0.5"},
                  [](StageSet &t, Samples &s, int rate) { Reverberation(t, s, rate, 100, 0.5); }},
        StageCase{"ReverbShorterThanTaps",
                  44100,
                  {"--reverb", "0,0.3"},
                  [](StageSet &t, Samples &s, int rate) { Reverberation(t, s, rate, 0, 0.3); }},
        StageCase{"AutoGain",
                  44100,
                  {"--autogain"},
                  [](StageSet &t, Samples &s, int rate) { AutomaticGain(t, s, rate); }},
        StageCase{"AutoGainAt22050",
                  22050,
                  {"--autogain"},
                  [](StageSet &t, Samples &s, int rate) { AutomaticGain(t, s, rate); }},
        StageCase{"AllFiveInOrder",
                  44100,
                  {"--autogain", "--reverb", "140,0.25", "--delay-echo", "60,0.4", "--echo", "--eq",
                   "6,-4,3,0,-2,5,-6,2,4,-3"},
                  [](StageSet &t, Samples &s, int rate) {
                      // The direct order is equalizer, fixed echo, adjustable echo, reverb, then
                      // automatic gain, while the options list them almost backwards. The expected
                      // equality therefore shows that option order does not set stage order. There
                      // is no --amp, so the amplification is 0.
                      SwitchedOnEqualizer(t, s, rate, Mixed, 0);
                      FixedEcho(t, s, rate);
                      AdjustableEcho(t, s, rate, 60, 0.4);
                      Reverberation(t, s, rate, 140, 0.25);
                      AutomaticGain(t, s, rate);
                  }}),
    [](const testing::TestParamInfo<StageCase> &info) { return std::string(info.param.name); });

} // namespace
