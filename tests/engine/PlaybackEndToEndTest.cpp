// Real playback on device 1 into the private PulseAudio server: what the
// engine plays is recorded from the null sink's monitor and found there bit
// for bit, changed by a DSP procedure when one is registered.
#include "EngineFixtures.h"
#include "audio_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

using namespace engtest;
using namespace std::chrono_literals;

namespace {

// Where needle occurs in haystack (as a whole), or -1.
long find(const std::vector<int16_t> &haystack, const std::vector<int16_t> &needle) {
    auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return it == haystack.end() ? -1 : static_cast<long>(it - haystack.begin());
}

// parecord on the sink's monitor (which carries silence while nothing
// plays), stopped with SIGINT. It writes what it gets every 20 ms.
class MonitorRecording {
public:
    explicit MonitorRecording(const std::string &path) : path_(path) {
        std::remove(path.c_str()); // an earlier recording's sound is not this one's
        const std::string file = path;
        const char *argv[] = {PARECORD_EXECUTABLE, "--device=out.monitor", "--raw",
                              "--format=s16le",    "--rate=44100",         "--channels=2",
                              "--latency-msec=20", file.c_str(),           nullptr};
        if (posix_spawn(&pid_, PARECORD_EXECUTABLE, nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
            pid_ = -1;
    }
    ~MonitorRecording() { stop(); }
    bool started() const { return pid_ > 0; }
    // Waits (at most ten seconds) until the first sound of the monitor has
    // reached the file: from then on, whatever plays is recorded.
    bool recording() const {
        return eventually([this] { return !samples().empty(); }, 10s, 20ms);
    }
    // Waits (at most ten seconds) until the recording holds needle.
    bool holds(const std::vector<int16_t> &needle) const {
        return eventually([&] { return find(samples(), needle) >= 0; }, 10s, 50ms);
    }
    std::vector<int16_t> stop() {
        if (pid_ > 0) {
            kill(pid_, SIGINT);
            int status;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        return samples();
    }

private:
    // What the file holds so far.
    std::vector<int16_t> samples() const {
        std::ifstream in(path_, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                              (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
        return samples;
    }

private:
    std::string path_;
    pid_t pid_ = -1;
};

std::vector<int16_t> toStereo(const std::vector<int16_t> &mono) {
    std::vector<int16_t> out;
    for (int16_t v : mono) {
        out.push_back(v);
        out.push_back(v);
    }
    return out;
}

// The first two channels of each frame.
std::vector<int16_t> frontPair(const std::vector<int16_t> &frames, size_t chans) {
    std::vector<int16_t> out;
    for (size_t i = 0; i + chans <= frames.size(); i += chans) {
        out.push_back(frames[i]);
        out.push_back(frames[i + 1]);
    }
    return out;
}

TEST(PlaybackEndToEnd, PlayedSignalIsRecordedBitForBit) {
    if (!std::getenv("PULSE_SERVER"))
        GTEST_SKIP() << "PULSE_SERVER is not set: run under scripts/with-sound-server.sh";
    TempDir dir;
    DeviceGuard guard;
    ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_Start());

    const auto stereo = noise(30000, 2, 21);
    const auto mono = noise(30000, 1, 22);
    const auto eight = noise(30000, 8, 23); // 7.1, the most channels the engine takes
    std::vector<int16_t> halved = stereo;
    for (auto &v : halved)
        v = static_cast<int16_t>(v / 2);
    struct Case {
        const char *what;
        int chans;
        const std::vector<int16_t> *file;
        bool halve;
        std::vector<int16_t> expected;
    } cases[] = {
        {"stereo", 2, &stereo, false, stereo},
        {"stereo through a DSP", 2, &stereo, true, halved},
        {"mono on both sides", 1, &mono, false, toStereo(mono)},
        {"7.1: the front pair", 8, &eight, false, frontPair(eight, 8)},
    };
    for (const Case &c : cases) {
        std::string wav = dir.file("play.wav");
        WriteWav16(wav, 44100, c.chans, *c.file);
        MonitorRecording rec(dir.file("rec.raw"));
        ASSERT_TRUE(rec.started());
        ASSERT_TRUE(rec.recording()) << "the recorder never got the monitor's sound";
        HSTREAM s = BASS_StreamCreateFile(0, wav.c_str(), 0, 0, 0);
        ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
        if (c.halve) {
            ASSERT_NE(BASS_ChannelSetDSP(s, halvingDsp, nullptr, 0), 0u);
        }
        ASSERT_TRUE(BASS_ChannelPlay(s, 0));
        for (int i = 0; i < 500 && BASS_ChannelIsActive(s) == BASS_ACTIVE_PLAYING; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_STOPPED) << c.what;
        rec.holds(c.expected); // the tail reaches the server
        std::vector<int16_t> recorded = rec.stop();
        EXPECT_TRUE(BASS_StreamFree(s));

        const long at = find(recorded, c.expected);
        EXPECT_GE(at, 0) << c.what << ": not found in " << recorded.size() / 2 << " recorded frames";
        if (at >= 0) {
            EXPECT_EQ(at % 2, 0) << c.what << ": channels swapped";
        } else {
            // Say how much of the start was found, to tell a late start from
            // a changed signal.
            std::vector<int16_t> head(c.expected.begin(), c.expected.begin() + 512);
            EXPECT_GE(find(recorded, head), 0) << c.what << ": even the first 256 frames are missing";
        }
    }
}

} // namespace
