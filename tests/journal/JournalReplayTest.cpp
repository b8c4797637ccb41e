// A listening session on a channel of the engine, driven block by block with
// blocks of changing sizes and every kind of change between them (stages
// switched on and off and on again, parameters, the equalizer, the pitch,
// seeks), recorded by a JournalRecorder: the journal's text, read back and
// replayed with any block size, gives the session's frames bit for bit. With
// the output volume's changes in it, the replay scales the frames from each
// one on as the engine's mix does.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "EqualizerSettings.h"
#include "Journal.h"
#include "JournalRecorder.h"
#include "JournalReplay.h"
#include "OutputVolume.h"
#include "RenderFixtures.h"
#include "StageSet.h"
#include "StageSwitch.h"
#include "audio_engine.h"

namespace {

// The player's side: its stage set, the journal, the channel.
struct Session {
    StageSet stages;
    JournalRecorder recorder{stages};
    HCHANNEL channel = 0;
    bool module = false;
    std::vector<int16_t> heard;
    std::mt19937 random{7};

    void Open(const std::string &path, bool isModule) {
        Close();
        module = isModule;
        channel = isModule
                      ? BASS_MusicLoad(0, path.c_str(), 0, 0,
                                       BASS_STREAM_DECODE | BASS_SAMPLE_LOOP | BASS_MUSIC_RAMP, 0)
                      : BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
        ASSERT_NE(channel, 0u);
        recorder.Begin(channel, path);
        ASSERT_TRUE(recorder.HasJournal());
    }
    void Close() {
        if (channel)
            module ? BASS_MusicFree(channel) : BASS_StreamFree(channel);
        channel = 0;
    }
    ~Session() { Close(); }

    void Switch(StageId stage, bool on) {
        if (on)
            ASSERT_NE(SwitchStageOn(stages.Slot(stage), channel), 0u);
        else
            SwitchStageOff(stages.Slot(stage), channel);
    }
    void Equalizer(std::vector<int32_t> positions, int32_t amp) {
        ApplyEqualizerSliders(stages.equalizer, positions.data(), amp, 100);
    }
    // Plays frames in blocks of random sizes (1 .. 3000), as the output's
    // requests vary.
    void Play(size_t frames) {
        std::uniform_int_distribution<size_t> size(1, 3000);
        while (frames > 0) {
            const size_t n = std::min(frames, size(random));
            std::vector<int16_t> block(n * 2);
            const uint32_t got =
                BASS_ChannelGetData(channel, block.data(), static_cast<uint32_t>(n * 4));
            ASSERT_NE(got, static_cast<uint32_t>(-1));
            ASSERT_EQ(got, n * 4) << "the test file ran out";
            heard.insert(heard.end(), block.begin(), block.end());
            frames -= n;
            recorder.Drain();
        }
    }
    void Seek(uint64_t frame) {
        ASSERT_TRUE(BASS_ChannelSetPosition(channel, frame * 4, BASS_POS_BYTE));
    }
    void Pitch(float hz) { ASSERT_TRUE(BASS_ChannelSetAttribute(channel, BASS_ATTRIB_FREQ, hz)); }

    Journal Saved() {
        Journal journal;
        std::string error;
        EXPECT_TRUE(recorder.Current(journal, error)) << error;
        Journal read;
        EXPECT_TRUE(Journal::Parse(journal.Text(), read, error)) << error;
        return read;
    }
};

std::vector<int16_t> Replay(const Journal &journal, size_t block) {
    JournalReplay replay(journal);
    std::vector<int16_t> out;
    std::vector<int16_t> piece(block * 2);
    for (;;) {
        const size_t got = replay.Next(piece.data(), block);
        if (got == 0)
            break;
        out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got * 2));
    }
    EXPECT_EQ(out.size() / 2, replay.TotalFrames());
    return out;
}

void ExpectSameFrames(const std::vector<int16_t> &heard, const std::vector<int16_t> &replayed,
                      const std::string &what) {
    ASSERT_EQ(replayed.size(), heard.size()) << what;
    size_t first = 0;
    while (first < heard.size() && heard[first] == replayed[first])
        ++first;
    EXPECT_EQ(first, heard.size()) << what << ": first differing sample " << first;
}

// Every kind of change, between blocks that never line up with them.
void ListeningSession(Session &s) {
    s.Equalizer({-3, 0, 5, 0, 0, 0, 0, 0, 7, 0}, -20);
    s.Switch(StageEqualizer, true);
    s.Play(20000);
    s.Switch(StageReverb, true);
    s.Play(15000);
    s.stages.reverb.ReverbDelayMs = 240;
    s.stages.reverb.ReverbDecay = 0.37;
    s.Play(9000);
    s.Switch(StageEcho, true);
    s.Equalizer({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 40);
    s.Play(8000);
    s.Pitch(30000);
    s.Play(30000);
    s.stages.equalizer.SetMode(EqualizerMode::Accurate); // its cascade, from silence
    s.Play(7000);
    s.Equalizer({4, 4, 0, 0, -6, 0, 0, 0, 0, 2}, 10); // ramped in over 20 ms
    s.Play(300);
    s.Equalizer({4, 4, 0, 0, -6, 0, 0, 0, 0, 2}, 10); // the same again, mid-ramp
    s.Play(3000);
    s.Equalizer({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 40);
    s.Play(6000);
    s.stages.equalizer.SetMode(EqualizerMode::Combined);
    s.Switch(StageDelayEcho, true); // after the echo: not in the order of the stages' ids
    s.stages.delayEcho.EchoDelayMs = 60;
    s.stages.delayEcho.EchoDecay = 0.81;
    s.Play(12000);
    s.Switch(StageEcho, false);
    s.Switch(StageAutoGain, true);
    s.Pitch(61000);
    s.Play(5000);
    s.Pitch(61000); // a converter of its own, even at the rate in force
    s.Seek(40000);
    s.Play(25000);
    s.Switch(StageReverb, false); // off and on between two blocks: it starts afresh
    s.Switch(StageReverb, true);
    s.Pitch(44100);
    s.Play(20000);
    s.Seek(1000);
    s.Seek(3000); // two seeks with nothing played between
    s.Pitch(20000);
    s.Play(14000);
}

class JournalReplayTest : public ::testing::Test {
protected:
    TempDir dir;
};

struct FileCase {
    const char *name;
    int rate;
    bool module;
};

class JournalReplayOfFile : public JournalReplayTest,
                            public ::testing::WithParamInterface<FileCase> {};

TEST_P(JournalReplayOfFile, GivesTheSessionsFramesWithAnyBlockSize) {
    const FileCase c = GetParam();
    const std::string path = dir.file(c.module ? "tune.mod" : "tone.wav");
    if (c.module)
        WriteBytes(path, TinyModule());
    else
        WriteWav(path, MixedTestSignal(c.rate, 6.0));
    Session s;
    s.Open(path, c.module);
    // A source at another rate than the output's always plays resampled.
    if (c.rate != static_cast<int>(BASS_OUTPUT_FREQ))
        s.Pitch(static_cast<float>(c.rate));
    ListeningSession(s);
    const Journal journal = s.Saved();
    for (size_t block : {size_t{1}, size_t{333}, size_t{4096}})
        ExpectSameFrames(s.heard, Replay(journal, block),
                         std::string(c.name) + ", block " + std::to_string(block));
}

// The output volume acts in the mix, after the channel: a session played
// through it hears the channel's frames scaled from the frame where each new
// volume first took effect (at, counted over the whole listening), and the
// journal holds each as a change at the same place (its segment's output).
struct VolumeChange {
    size_t at;
    float volume;
};

void WithVolumes(Journal &journal, std::vector<int16_t> &heard,
                 const std::vector<VolumeChange> &volumes) {
    for (const VolumeChange &v : volumes) {
        // Its segment and place there: the seeks end the segments before.
        uint64_t segmentStart = 0;
        size_t before = journal.changes.size();
        for (size_t i = 0; i < journal.changes.size(); ++i) {
            const JournalChange &c = journal.changes[i];
            if (c.IsStageChange() || c.kind == JournalChange::Kind::Volume)
                continue;
            if (segmentStart + c.output > v.at) {
                before = i;
                break;
            }
            if (c.kind == JournalChange::Kind::Seek)
                segmentStart += c.output;
        }
        JournalChange change;
        change.kind = JournalChange::Kind::Volume;
        change.output = v.at - segmentStart;
        change.volume = v.volume;
        journal.changes.insert(journal.changes.begin() + static_cast<std::ptrdiff_t>(before),
                               change);
    }
    for (size_t i = 0; i < volumes.size(); ++i) {
        const size_t end = i + 1 < volumes.size() ? volumes[i + 1].at : heard.size() / 2;
        ScaleByOutputVolume(heard.data() + volumes[i].at * 2, (end - volumes[i].at) * 2,
                            volumes[i].volume);
    }
}

TEST_F(JournalReplayTest, ScalesByTheOutputVolumeFromTheFrameItTookEffectAt) {
    const std::string path = dir.file("tone.wav");
    WriteWav(path, MixedTestSignal(44100, 6.0));
    Session s;
    s.Open(path, false);
    ListeningSession(s);
    Journal journal = s.Saved();
    // Half volume in the first segment (before the pitch moves), on through
    // a seek, full again in the second segment, half in the third and a
    // quarter for its last frames.
    WithVolumes(journal, s.heard,
                {{30011, 0.5f}, {130000, 1.0f}, {165000, 0.5f}, {s.heard.size() / 2 - 700, 0.25f}});
    Journal read;
    std::string error;
    ASSERT_TRUE(Journal::Parse(journal.Text(), read, error)) << error << "\n" << journal.Text();
    EXPECT_NE(journal.Text().find("\"volume\":0.5}"), std::string::npos) << journal.Text();
    for (size_t block : {size_t{1}, size_t{333}, size_t{4096}})
        ExpectSameFrames(s.heard, Replay(read, block), "block " + std::to_string(block));
}

INSTANTIATE_TEST_SUITE_P(Files, JournalReplayOfFile,
                         ::testing::Values(FileCase{"wav44100", 44100, false},
                                           FileCase{"wav48000", 48000, false},
                                           FileCase{"module", 44100, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The second file of a run: the equalizer's history comes from the first.
TEST_F(JournalReplayTest, TheSecondFileOfARunReplaysWithTheHistoryItCarriedIn) {
    const std::string first = dir.file("first.wav"), second = dir.file("second.wav");
    WriteWav(first, MixedTestSignal(44100, 2.0));
    WriteWav(second, MixedTestSignal(44100, 3.0));
    Session s;
    s.Open(first, false);
    s.Equalizer({-5, -5, -5, 0, 0, 0, 0, 0, 0, 0}, -20);
    s.Switch(StageEqualizer, true);
    s.Play(40000);
    s.Open(second, false);
    s.heard.clear();
    s.Switch(StageEqualizer, true);
    s.Play(60000);
    const Journal journal = s.Saved();
    EXPECT_NE(journal.equalizerCarry.out[3].left, 0.0) << journal.Text();
    ExpectSameFrames(s.heard, Replay(journal, 1024), "second file");
}

} // namespace
