// The DSP chain on a decoding channel, where the procedures run on the
// reading thread: order, arguments, removal.
#include "EngineFixtures.h"
#include "audio_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engtest;

namespace {

// Collects the tags of the procedures in the order they ran, one entry per call.
struct Recorder {
    std::vector<std::string> calls;
};

// User data for recordingDsp: the shared recorder and this registration's tag.
struct Tagged {
    Recorder *recorder;
    std::string tag;
};

// Records only that it ran and leaves the buffer as it was.
void recordingDsp(HDSP, HCHANNEL, void *, uint32_t, void *user) {
    auto *t = static_cast<Tagged *>(user);
    t->recorder->calls.push_back(t->tag);
}

class DspChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("in.wav");
        // 2000 stereo frames (8000 bytes). Each block that oneBlock reads is 128 frames, so every
        // block in these tests is a full one.
        WriteWav16(path, 44100, 2, noise(2000, 2, 3));
        chan = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
        ASSERT_NE(chan, 0u);
    }
    // chan may be 0 if a test has already freed the stream.
    void TearDown() override { BASS_StreamFree(chan); }

    // Reads one block and returns the order the procedures ran in.
    std::vector<std::string> oneBlock() {
        // Cleared first, so the result holds only this block's calls.
        rec.calls.clear();
        int16_t buf[256];
        EXPECT_EQ(BASS_ChannelGetData(chan, buf, sizeof buf), sizeof buf);
        return rec.calls;
    }

    TempDir dir;
    std::string path;
    HSTREAM chan = 0;
    Recorder rec;
};

TEST_F(DspChainTest, HigherPriorityFirstEqualPrioritiesInOrderSet) {
    struct Case {
        std::vector<std::pair<std::string, int>> set;
        std::vector<std::string> expected;
    } cases[] = {
        {{{"a", 0}, {"b", 0}, {"c", 0}}, {"a", "b", "c"}},
        {{{"low", -5}, {"high", 10}, {"mid", 0}}, {"high", "mid", "low"}},
        {{{"a0", 0}, {"b5", 5}, {"c0", 0}, {"d5", 5}, {"e-1", -1}}, {"b5", "d5", "a0", "c0", "e-1"}},
    };
    for (const Case &c : cases) {
        std::vector<Tagged> tags;
        // The reserve keeps tags from reallocating. Each registration holds &tags.back() as user,
        // and a reallocation would move the earlier Tagged objects away from those pointers.
        tags.reserve(c.set.size());
        std::vector<HDSP> handles;
        for (const auto &[tag, prio] : c.set) {
            tags.push_back({&rec, tag});
            handles.push_back(BASS_ChannelSetDSP(chan, recordingDsp, &tags.back(), prio));
            ASSERT_NE(handles.back(), 0u);
        }
        EXPECT_EQ(oneBlock(), c.expected);
        for (HDSP h : handles)
            ASSERT_TRUE(BASS_ChannelRemoveDSP(chan, h));
        EXPECT_TRUE(oneBlock().empty());
    }
}

TEST_F(DspChainTest, RemovedProcedureNoLongerRunsOthersKeepTheirOrder) {
    Tagged a{&rec, "a"}, b{&rec, "b"}, c{&rec, "c"};
    // The handles of a and c are not needed; only b is removed.
    BASS_ChannelSetDSP(chan, recordingDsp, &a, 0);
    HDSP hb = BASS_ChannelSetDSP(chan, recordingDsp, &b, 0);
    BASS_ChannelSetDSP(chan, recordingDsp, &c, 0);
    ASSERT_TRUE(BASS_ChannelRemoveDSP(chan, hb));
    // A successful call sets the error code to BASS_OK.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    EXPECT_EQ(oneBlock(), (std::vector<std::string>{"a", "c"}));
    // Removing it again, or from another channel, is refused.
    EXPECT_EQ(BASS_ChannelRemoveDSP(chan, hb), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_ChannelRemoveDSP(chan, 0), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // The same procedure again is a new registration at the end of its priority.
    BASS_ChannelSetDSP(chan, recordingDsp, &b, 0);
    EXPECT_EQ(oneBlock(), (std::vector<std::string>{"a", "c", "b"}));
}

TEST_F(DspChainTest, DspOfAnotherChannelCannotBeRemovedThroughThisOne) {
    HSTREAM other = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(other, 0u);
    Tagged t{&rec, "other"};
    HDSP d = BASS_ChannelSetDSP(other, recordingDsp, &t, 0);
    // The handle is valid, but it belongs to other, so chan refuses it.
    EXPECT_EQ(BASS_ChannelRemoveDSP(chan, d), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_TRUE(BASS_ChannelRemoveDSP(other, d));
    // A DSP handle is not a channel handle.
    EXPECT_EQ(BASS_ChannelSetDSP(d, recordingDsp, &t, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    BASS_StreamFree(other);
}

// Keeps the arguments of the last call and the length of every call.
struct Seen {
    HDSP handle = 0;
    HCHANNEL channel = 0;
    void *user = nullptr;
    std::vector<uint32_t> lengths;
};

void argumentsDsp(HDSP handle, HCHANNEL channel, void *, uint32_t length, void *user) {
    auto *s = static_cast<Seen *>(user);
    s->handle = handle;
    s->channel = channel;
    s->user = user;
    s->lengths.push_back(length);
}

TEST_F(DspChainTest, ProcedureGetsItsHandleChannelUserAndWholeFrames) {
    Seen seen;
    HDSP d = BASS_ChannelSetDSP(chan, argumentsDsp, &seen, 3);
    ASSERT_NE(d, 0u);
    // 4007 bytes is not a multiple of the 4-byte frame, yet the procedure must still see whole
    // frames only.
    std::vector<int16_t> all = readAll(chan, 1001 * 4 + 3);
    EXPECT_EQ(seen.handle, d);
    EXPECT_EQ(seen.channel, chan);
    EXPECT_EQ(seen.user, &seen);
    uint64_t total = 0;
    for (uint32_t len : seen.lengths) {
        EXPECT_EQ(len % 4, 0u);
        EXPECT_GT(len, 0u);
        total += len;
    }
    // Every frame of the 2000-frame file goes through the procedure exactly once.
    EXPECT_EQ(total, 2000u * 4);
}

TEST_F(DspChainTest, NullProcedureIsRefused) {
    EXPECT_EQ(BASS_ChannelSetDSP(chan, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    // With both the handle and the procedure invalid, the handle error is the one reported.
    EXPECT_EQ(BASS_ChannelSetDSP(0, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(DspChainTest, FreeingTheChannelRemovesItsProcedures) {
    Tagged a{&rec, "a"};
    HDSP d = BASS_ChannelSetDSP(chan, recordingDsp, &a, 0);
    ASSERT_TRUE(BASS_StreamFree(chan));
    EXPECT_EQ(BASS_ChannelRemoveDSP(chan, d), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // Zeroed so that TearDown does not free the same handle a second time.
    chan = 0;
}

} // namespace
