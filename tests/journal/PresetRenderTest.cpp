// A preset read back is the settings written, and eqrender --preset renders
// it exactly as a stage set given those settings plays it (the window's way:
// parameters first, then the ticked stages switched on in their order) and as
// the options that say the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PresetFile.h"
#include "RenderFixtures.h"
#include "StageSet.h"
#include "StageSettings.h"
#include "StageSwitch.h"
#include "audio_engine.h"

namespace {

StageSettings Moved() {
    StageSettings s = StartSettings();
    s.on = {true, false, true, true, true};
    s.bandGains = {3, 0, -5, 0, 7, 0, 0, -2, 0, 1};
    s.amplification = 20;
    s.adjustableEchoMs = 60;
    s.adjustableEchoDecay = 0.81;
    s.reverbMs = 240;
    s.reverbDecay = 0.37;
    s.pitchHz = 30000;
    return s;
}

// The settings played through a stage set on a channel of the engine.
std::vector<int16_t> Played(const std::string &path, const StageSettings &s) {
    StageSet stages;
    ApplyParameters(s, stages);
    const HSTREAM channel = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
    EXPECT_NE(channel, 0u);
    if (s.pitchHz != 0) {
        EXPECT_TRUE(
            BASS_ChannelSetAttribute(channel, BASS_ATTRIB_FREQ, static_cast<float>(s.pitchHz)));
    }
    for (int i = 0; i < StageCount; ++i) {
        if (s.on[i]) {
            EXPECT_NE(SwitchStageOn(stages.Slot(static_cast<StageId>(i)), channel), 0u);
        }
    }
    std::vector<int16_t> out, block(1000 * 2);
    for (;;) {
        const uint32_t got = BASS_ChannelGetData(channel, block.data(), 1000 * 4);
        if (got == 0 || got == static_cast<uint32_t>(-1))
            break;
        out.insert(out.end(), block.begin(), block.begin() + got / 2);
    }
    BASS_StreamFree(channel);
    return out;
}

TEST(PresetFile, ReadsBackTheSettingsItWasWrittenWith) {
    TempDir dir;
    const std::string path = dir.file("moved.preset");
    std::string error;
    ASSERT_TRUE(WritePresetFile(path, Moved(), error)) << error;
    StageSettings read = StartSettings();
    ASSERT_TRUE(ReadPresetFile(path, read, error)) << error;
    EXPECT_TRUE(read == Moved());
    // Written as people write numbers.
    EXPECT_NE(PresetText(Moved()).find("\"decay\": 0.37}"), std::string::npos)
        << PresetText(Moved());
    // A value out of range is not written.
    StageSettings wrong = Moved();
    wrong.reverbDecay = 1.5;
    EXPECT_FALSE(WritePresetFile(dir.file("wrong.preset"), wrong, error));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"moved.preset"});
}

TEST(PresetFile, RendersInEqrenderAsTheStageSetPlaysItAndAsTheSameOptionsDo) {
    TempDir dir;
    const std::string source = dir.file("source.wav");
    WriteWav(source, MixedTestSignal(44100, 2.0));
    const std::string preset = dir.file("moved.preset");
    std::string error;
    ASSERT_TRUE(WritePresetFile(preset, Moved(), error)) << error;

    const ProcessResult viaPreset =
        RunEqrender({"--preset", preset, source, dir.file("preset.wav")});
    ASSERT_EQ(viaPreset.exitCode, 0) << viaPreset.standardError;
    const ProcessResult viaOptions = RunEqrender(
        {"--eq", "3,0,-5,0,7,0,0,-2,0,1", "--amp", "20", "--delay-echo", "60,0.81", "--reverb",
         "240,0.37", "--autogain", "--rate", "30000", source, dir.file("options.wav")});
    ASSERT_EQ(viaOptions.exitCode, 0) << viaOptions.standardError;

    const Pcm rendered = ReadWav(dir.file("preset.wav"));
    EXPECT_EQ(rendered.rate, static_cast<int>(BASS_OUTPUT_FREQ));
    EXPECT_TRUE(rendered.samples == ReadWav(dir.file("options.wav")).samples);
    EXPECT_TRUE(rendered.samples == Played(source, Moved()));
}

} // namespace
