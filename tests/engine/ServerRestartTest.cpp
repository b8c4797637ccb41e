// The sound server killed and started again on the same socket under a
// playing channel: the position stands still while the server is away, the
// channel still plays, and once the server is back the first frames it gets
// are the file's frames from the heard position on, bit for bit as a
// stateful DSP procedure left them (it is not run twice over any frame),
// whether the channel plays on or is paused while the server is away and
// resumed once it is back.
//
// The test runs servers of its own (it has to kill one). The second server is
// first reachable only on a socket of the recorder's, so that recording has
// begun before the engine can find the server on its socket.
#include "EngineFixtures.h"
#include "audio_engine.h"
#include "engine_diagnostics.h"

#include <gtest/gtest.h>

#include <pulse/simple.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <spawn.h>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

using namespace engtest;
using namespace std::chrono_literals;

namespace {

// Polls done() every millisecond for at most seconds.
template <typename Done>
bool waitFor(Done done, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool socketAccepts(const std::string &path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

// Runs a program to its end, its output dropped; true when it exited with 0.
bool run(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A private PulseAudio server with a null sink "out", listening on socket.
class SoundServer {
public:
    SoundServer(const std::string &runtimeDir, const std::string &socket) : socket_(socket) {
        const std::string protocol =
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket;
        std::vector<std::string> args = {
            PULSEAUDIO_EXECUTABLE,
            "--daemonize=no",
            "--exit-idle-time=-1",
            "--disallow-exit",
            "-n",
            "--use-pid-file=no",
            "--disable-shm=yes",
            "--log-target=stderr",
            "--log-level=error",
            "--load=module-null-sink sink_name=out rate=44100 channels=2 norewinds=1",
            protocol};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = {"PULSE_RUNTIME_PATH=" + runtimeDir, "HOME=" + runtimeDir};
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
    }
    ~SoundServer() { stop(SIGTERM); }
    bool ready() const {
        return pid_ > 0 && waitFor([this] { return socketAccepts(socket_); }, 20);
    }
    void stop(int signal) {
        if (pid_ > 0) {
            kill(pid_, signal);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    std::string socket_;
    pid_t pid_ = -1;
};

// Records the null sink's monitor on a thread of its own from the moment it
// is made (the stream is ready when the constructor returns).
class MonitorRecorder {
public:
    explicit MonitorRecorder(const std::string &server) {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.fragsize = 4096;
        simple_ = pa_simple_new(server.c_str(), "restart test", PA_STREAM_RECORD, "out.monitor",
                                "monitor", &spec, nullptr, &attr, nullptr);
        if (simple_)
            thread_ = std::thread([this] { read(); });
    }
    ~MonitorRecorder() {
        done_.store(true);
        if (thread_.joinable())
            thread_.join();
        if (simple_)
            pa_simple_free(simple_);
    }
    bool recording() const { return simple_ != nullptr; }

    // Waits until enough(samples) holds (at most seconds); returns a copy.
    template <typename Enough>
    std::vector<int16_t> waitUntil(Enough enough, double seconds) {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait_for(lock, std::chrono::duration<double>(seconds),
                          [&] { return failed_ || enough(samples_); });
        return samples_;
    }

private:
    void read() {
        std::vector<int16_t> piece(2048);
        while (!done_.load()) {
            if (pa_simple_read(simple_, piece.data(), piece.size() * 2, nullptr) < 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                failed_ = true;
                arrived_.notify_all();
                return;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            samples_.insert(samples_.end(), piece.begin(), piece.end());
            arrived_.notify_all();
        }
    }

    pa_simple *simple_ = nullptr;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<int16_t> samples_;
    bool failed_ = false;
};

// A stateful DSP procedure: each sample is changed by the count of frames it
// has seen before, so frames run through it twice, or skipped, leave it
// changing the later frames differently.
void frameCountingDsp(HDSP, HCHANNEL, void *buffer, uint32_t length, void *user) {
    auto *seen = static_cast<uint64_t *>(user);
    auto *s = static_cast<int16_t *>(buffer);
    for (uint32_t i = 0; i < length / 4; ++i, ++*seen) {
        s[2 * i] = static_cast<int16_t>(s[2 * i] ^ static_cast<int16_t>(*seen & 0x3ff));
        s[2 * i + 1] =
            static_cast<int16_t>(s[2 * i + 1] ^ static_cast<int16_t>((*seen >> 3) & 0x3ff));
    }
}

EQ_OUTPUT_STATS stats() {
    EQ_OUTPUT_STATS s{};
    EQ_GetOutputStats(&s);
    return s;
}

// The frames that are not silent, in interleaved stereo. What a server
// plays between a channel's frames (before the stream starts, while it is
// paused or has run dry) is silence; the noise the test plays is silent in
// hardly a frame, and such a frame is left out of both sides alike.
std::vector<int16_t> sounding(const std::vector<int16_t> &stereo) {
    std::vector<int16_t> out;
    for (size_t i = 0; i + 1 < stereo.size(); i += 2)
        if (stereo[i] != 0 || stereo[i + 1] != 0) {
            out.push_back(stereo[i]);
            out.push_back(stereo[i + 1]);
        }
    return out;
}

// Restores the sound server the other tests use.
struct ServerAddressGuard {
    std::string saved;
    bool had;
    ServerAddressGuard() : had(std::getenv("PULSE_SERVER") != nullptr) {
        if (had)
            saved = std::getenv("PULSE_SERVER");
    }
    ~ServerAddressGuard() {
        if (had)
            setenv("PULSE_SERVER", saved.c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
    }
};

TEST(ServerRestart, PlaybackGoesOnFromTheHeardPositionBitForBit) {
    if (std::string(PULSEAUDIO_EXECUTABLE).find("NOTFOUND") != std::string::npos)
        GTEST_SKIP() << "pulseaudio is needed";
    TempDir dir;
    ServerAddressGuard address;
    const std::string runtime = dir.file("run"), socket = dir.file("native"),
                      recSocket = dir.file("rec");
    std::filesystem::create_directories(runtime);
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    constexpr size_t kFrames = 44100 * 30;
    const auto file = noise(kFrames, 2, 77);
    const std::string wav = dir.file("play.wav");
    WriteWav16(wav, 44100, 2, file);
    constexpr size_t kCompared = 2 * 44100;

    const struct {
        const char *what;
        bool pausedWhileAway; // and resumed once the server is back
    } cases[] = {
        {"playing on", false},
        {"paused while the server is away", true},
    };
    for (const auto &c : cases) {
        auto first = std::make_unique<SoundServer>(runtime, socket);
        ASSERT_TRUE(first->ready()) << c.what;
        DeviceGuard device;
        ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
        ASSERT_TRUE(BASS_Start());
        HSTREAM s = BASS_StreamCreateFile(0, wav.c_str(), 0, 0, 0);
        ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
        uint64_t seen = 0; // the DSP's state, touched by the output thread only
        ASSERT_NE(BASS_ChannelSetDSP(s, frameCountingDsp, &seen, 0), 0u);
        ASSERT_TRUE(BASS_ChannelPlay(s, 0));
        auto position = [&] { return BASS_ChannelGetPosition(s, BASS_POS_BYTE) / 4; };
        ASSERT_TRUE(waitFor([&] { return position() > 44100 / 2; }, 20))
            << c.what << ": the first server plays";

        first->stop(SIGKILL);
        ASSERT_TRUE(waitFor([] { return stats().serverAway == 1; }, 10))
            << c.what << ": the loss is noticed";
        const uint64_t heard = position();
        EXPECT_EQ(BASS_ChannelIsActive(s), static_cast<uint32_t>(BASS_ACTIVE_PLAYING)) << c.what;
        if (c.pausedWhileAway) {
            EXPECT_TRUE(BASS_ChannelPause(s));
            EXPECT_EQ(position(), heard) << c.what;
        }

        // The same socket again, once the recorder listens on its own.
        SoundServer second(runtime, recSocket);
        ASSERT_TRUE(second.ready()) << c.what;
        MonitorRecorder recorder("unix:" + recSocket);
        ASSERT_TRUE(recorder.recording()) << c.what;
        EXPECT_EQ(position(), heard) << c.what << ": the position stands while the server is away";
        EXPECT_EQ(stats().reconnections, 0u) << c.what;
        ASSERT_TRUE(run({PACTL_EXECUTABLE, "-s", "unix:" + recSocket, "load-module",
                         "module-native-protocol-unix", "auth-anonymous=1", "socket=" + socket}));
        ASSERT_TRUE(waitFor([] { return stats().reconnections == 1; }, 20)) << c.what;
        if (c.pausedWhileAway) {
            EXPECT_TRUE(BASS_ChannelPlay(s, 0)) << c.what;
        }
        const auto recorded = sounding(recorder.waitUntil(
            [&](const std::vector<int16_t> &r) { return sounding(r).size() / 2 > kCompared; }, 30));
        ASSERT_GT(recorded.size() / 2, kCompared) << c.what << ": no sound after the restart";
        EXPECT_EQ(stats().serverLosses, 1u) << c.what;

        // The file's frames from the heard position on, as the DSP changes
        // them when it sees every frame once, in order.
        std::vector<int16_t> expected(file.begin() + static_cast<std::ptrdiff_t>(2 * heard),
                                      file.end());
        for (size_t i = 0; i < expected.size() / 2; ++i) {
            const uint64_t k = heard + i;
            expected[2 * i] =
                static_cast<int16_t>(expected[2 * i] ^ static_cast<int16_t>(k & 0x3ff));
            expected[2 * i + 1] =
                static_cast<int16_t>(expected[2 * i + 1] ^ static_cast<int16_t>((k >> 3) & 0x3ff));
        }
        expected = sounding(expected);
        size_t same = 0;
        while (same < kCompared && recorded[2 * same] == expected[2 * same] &&
               recorded[2 * same + 1] == expected[2 * same + 1])
            ++same;
        EXPECT_EQ(same, kCompared)
            << c.what << ": the frames after the restart differ from the file's from the "
            << "heard position " << heard << " on after " << same << " frames";
        EXPECT_GT(position(), heard) << c.what;
        BASS_Free();
    }
}

// While the server is away the device can be freed (the output thread stops
// between its attempts) and opened again once a server is there.
TEST(ServerRestart, TheDeviceIsFreedWhileTheServerIsAwayAndOpensAgain) {
    if (std::string(PULSEAUDIO_EXECUTABLE).find("NOTFOUND") != std::string::npos)
        GTEST_SKIP() << "pulseaudio is needed";
    TempDir dir;
    ServerAddressGuard address;
    const std::string runtime = dir.file("run"), socket = dir.file("native");
    std::filesystem::create_directories(runtime);
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    const std::string wav = dir.file("play.wav");
    WriteWav16(wav, 44100, 2, noise(44100 * 10, 2, 78));
    DeviceGuard device;
    for (int round = 0; round < 2; ++round) {
        SoundServer server(runtime, socket);
        ASSERT_TRUE(server.ready());
        ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
        ASSERT_TRUE(BASS_Start());
        HSTREAM s = BASS_StreamCreateFile(0, wav.c_str(), 0, 0, 0);
        ASSERT_NE(s, 0u);
        ASSERT_TRUE(BASS_ChannelPlay(s, 0));
        ASSERT_TRUE(waitFor([&] { return BASS_ChannelGetPosition(s, BASS_POS_BYTE) > 0; }, 20));
        server.stop(SIGKILL);
        ASSERT_TRUE(waitFor([] { return stats().serverAway == 1; }, 10)) << round;
        EXPECT_TRUE(BASS_ChannelPause(s)) << round;
        EXPECT_TRUE(BASS_Free()) << round;
    }
}

} // namespace
