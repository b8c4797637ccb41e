// eqrender refuses a journal or a preset that is damaged, of a newer version,
// or (a journal) made of a file that has changed since: one line on stderr,
// exit status 1, nothing written.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "Journal.h"
#include "JournalRecorder.h"
#include "PresetFile.h"
#include "RenderFixtures.h"
#include "StageSet.h"
#include "StageSwitch.h"
#include "audio_engine.h"

namespace {

// Binary mode keeps the text byte for byte; the unnamed stream is flushed and closed at the end of
// the statement, before eqrender reads the file.
void WriteText(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Replaces only the first match. When from is absent the test fails, naming the missing text, and
// the text comes back unchanged, so a case whose edit misses cannot pass on a good file.
std::string Replaced(std::string text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// A real journal of a short session on source.
std::string RecordedJournal(const std::string &source) {
    StageSet stages;
    JournalRecorder recorder(stages);
    // A decode stream is only read through BASS_ChannelGetData here, never played, so the session
    // runs as fast as it is read.
    const HSTREAM channel = BASS_StreamCreateFile(0, source.c_str(), 0, 0, BASS_STREAM_DECODE);
    EXPECT_NE(channel, 0u);
    recorder.Begin(channel, source);
    SwitchStageOn(stages.Slot(StageReverb), channel);
    std::vector<int16_t> block(4096 * 2);
    // Each read takes 4096 stereo 16-bit frames (4096 × 4 bytes) with the reverb on, and the decay
    // changes to 0.25 between the two reads, so the journal holds a change at a later frame;
    // ChangeOutOfRange searches for exactly that "decay":0.25.
    BASS_ChannelGetData(channel, block.data(), 4096 * 4);
    stages.reverb.ReverbDecay = 0.25;
    BASS_ChannelGetData(channel, block.data(), 4096 * 4);
    Journal journal;
    std::string error;
    EXPECT_TRUE(recorder.Current(journal, error)) << error;
    BASS_StreamFree(channel);
    return journal.Text();
}

// name becomes the test's name through the generator of INSTANTIATE_TEST_SUITE_P, so it must be a
// valid test-name identifier.
struct RefusedCase {
    const char *name;
    // Makes the refused file from a good one (and may change the source).
    std::function<std::string(const std::string &good, const std::string &source)> make;
    const char *says; // a part of the one line
};

class Refused : public ::testing::TestWithParam<RefusedCase> {
protected:
    TempDir dir;
};

TEST_P(Refused, JournalWithOneLineAndNothingWritten) {
    const RefusedCase c = GetParam();
    const std::string source = dir.file("source.wav");
    WriteWav(source, MixedTestSignal(44100, 1.0));
    const std::string journal = dir.file("what.eqjournal");
    // The arguments of make are evaluated before its body runs, so the journal is recorded from
    // the unchanged source and only then may make append to the source or remove it.
    WriteText(journal, c.make(RecordedJournal(source), source));
    const std::string out = dir.file("out.wav");
    const ProcessResult r = RunEqrender({"--journal", journal, out});
    EXPECT_EQ(r.exitCode, 1) << r.standardError;
    EXPECT_EQ(LineCount(r.standardError), 1u) << r.standardError;
    EXPECT_NE(r.standardError.find(c.says), std::string::npos) << r.standardError;
    // Only the two inputs may remain: no output and no half-written file. In SourceGone the source
    // itself is gone, which this check allows.
    for (const std::string &name : dir.entries())
        EXPECT_TRUE(name == "source.wav" || name == "what.eqjournal") << "left behind: " << name;
}

const RefusedCase JournalCases[] = {
    {"NotJson", [](const std::string &, const std::string &) { return std::string("hello\n"); },
     "damaged JSON"},
    {"CutShort",
     [](const std::string &good, const std::string &) {
         // Cuts at the start of the last end record, so the journal stops without it.
         return good.substr(0, good.rfind("{\"end\""));
     },
     "cut short"},
    {"UnknownStage",
     [](const std::string &good, const std::string &) {
         // Adds a record naming a stage this program does not have, just before the end record.
         return Replaced(good, "{\"end\"", "{\"frame\":5000,\"chain\":[\"flanger\"]}\n{\"end\"");
     },
     "names no stage"},
    {"ChangeOutOfRange",
     [](const std::string &good, const std::string &) {
         return Replaced(good, "\"decay\":0.25", "\"decay\":2.5");
     },
     "not within 0 .. 1"},
    {"VolumeOutOfRange",
     [](const std::string &good, const std::string &) {
         return Replaced(good, "{\"end\"", "{\"output\":100,\"volume\":1.5}\n{\"end\"");
     },
     "is not a volume within 0 .. 1"},
    {"Newer",
     [](const std::string &good, const std::string &) {
         // Journal text is compact, "key":value with no space, unlike the preset text below, so
         // each search string matches its own file's spacing.
         return Replaced(good, "\"eqplayer-journal\":1", "\"eqplayer-journal\":2");
     },
     "newer than this program"},
    {"SourceChanged",
     [](const std::string &good, const std::string &source) {
         // Appending four bytes after the journal was recorded changes the source's size and
         // contents.
         std::ofstream(source, std::ios::binary | std::ios::app) << "more";
         return good;
     },
     "has changed since it was played"},
    {"SourceGone",
     [](const std::string &good, const std::string &source) {
         std::remove(source.c_str());
         return good;
     },
     "cannot be found"},
};

INSTANTIATE_TEST_SUITE_P(Journals, Refused, ::testing::ValuesIn(JournalCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct PresetCase {
    const char *name;
    std::function<std::string(const std::string &good)> make;
    const char *says;
};

class RefusedPreset : public ::testing::TestWithParam<PresetCase> {
protected:
    TempDir dir;
};

TEST_P(RefusedPreset, WithOneLineAndNothingWritten) {
    const PresetCase c = GetParam();
    const std::string source = dir.file("source.wav");
    WriteWav(source, MixedTestSignal(44100, 0.5));
    const std::string preset = dir.file("p.preset");
    // Each case edits the preset text of the start settings; Replaced flags any search string that
    // text does not contain.
    WriteText(preset, c.make(PresetText(StartSettings())));
    const ProcessResult r = RunEqrender({"--preset", preset, source, dir.file("out.wav")});
    EXPECT_EQ(r.exitCode, 1) << r.standardError;
    EXPECT_EQ(LineCount(r.standardError), 1u) << r.standardError;
    EXPECT_NE(r.standardError.find(c.says), std::string::npos) << r.standardError;
    // The sorted entries must be exactly these two: eqrender wrote no out.wav.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"p.preset", "source.wav"}));
}

const PresetCase PresetCases[] = {
    {"Damaged", [](const std::string &good) { return good.substr(0, good.size() / 2); },
     "damaged JSON"},
    {"Newer",
     [](const std::string &good) {
         return Replaced(good, "\"eqplayer-preset\": 1", "\"eqplayer-preset\": 3");
     },
     "newer than this program"},
    {"OutOfRange",
     [](const std::string &good) { return Replaced(good, "\"decay\": 0.5", "\"decay\": 1.5"); },
     "not within 0 .. 1"},
    {"UnknownKey",
     [](const std::string &good) {
         // Adds the unknown key flanger just before pitch-hz, keeping the rest valid JSON.
         return Replaced(good, "\"pitch-hz\"", "\"flanger\": 1, \"pitch-hz\"");
     },
     "unknown key"},
    {"MissingStage",
     [](const std::string &good) { return Replaced(good, "  \"echo\": {\"on\": false},\n", ""); },
     "\"echo\" is missing"},
};

INSTANTIATE_TEST_SUITE_P(Presets, RefusedPreset, ::testing::ValuesIn(PresetCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
