// Output through SDL2's audio subsystem (PulseAudio here), rendering inside
// SDL's callback: the callback thread is the engine's output thread.
//
// Buffering: SDL asks for 512 frames (11.6 ms) per callback. SDL's PulseAudio
// driver sets the server's buffer to one callback's worth and refills only
// when that buffer has drained, which leaves a few milliseconds of slack and
// underruns whenever the thread wakes late. The server's buffer is therefore
// set through libpulse's PULSE_LATENCY_MSEC (unless the user set it). The
// server splits it into about a quarter that its sink renders ahead and a
// queue for the rest; SDL writes a block only when a whole one fits, and the
// server's request as well as our answer pass through its main thread, an
// ordinary (nice -11) thread that a loaded machine can hold up for a while.
// With 35 ms a refill was asked for with about 15 ms still queued, and that
// lost sound several times in 10 minutes with the other core busy; with 45 ms
// about 22 ms are still queued. A change made by the window thread is
// rendered within 11.6 ms and reached the sink in 34 to 57 ms as measured
// (bench/engine/measure-output.sh): the buffer cannot grow much further.
//
// Priority: the callback thread renders every channel and runs the DSPs. SDL
// leaves it an ordinary thread at nice -20 here (its real-time request needs
// rtkit). At its first call the thread therefore asks for SCHED_FIFO at a
// modest priority, below the sound server's own real-time threads (priority 5
// as PulseAudio sets them) so that the server is never held up by us. Where
// that is not permitted (an ordinary user without RLIMIT_RTPRIO) it asks for
// nice -10 unless it already has better, and where that fails too it keeps
// what it has, silently: playback works either way.
//
// Underruns are estimated against the wall clock: the sound server plays
// 44100 frames a second from the end of the first block on; a block that is
// finished later than the moment everything delivered before it has been
// played came too late. After such a block the reckoning starts again from it.
#include "Mixer.h"
#include "OutputDevice.h"
#include "OutputStats.h"
#include "audio_engine.h"
#include "engine_diagnostics.h"

#include <SDL.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace engine {

namespace {

std::atomic<uint32_t> gRequestedFrames{512};
constexpr const char *kServerBufferMs = "45";
constexpr int kRealtimePriority = 4;
constexpr int kFallbackNice = -10;

// Raises the calling thread as described above; failures are ignored. Makes
// only system calls: nothing is allocated.
void raiseCallingThreadPriority() {
    sched_param param{};
    param.sched_priority = kRealtimePriority;
#if defined(__linux__)
    // On Linux pid 0 is the calling thread; children forked by anything on
    // this thread fall back to the ordinary policy.
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0)
        return;
#else
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
        return;
#endif
#if defined(__linux__)
    // setpriority with PRIO_PROCESS and 0 acts on the calling thread on Linux.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && nice > kFallbackNice)
        setpriority(PRIO_PROCESS, 0, kFallbackNice);
#endif
}

class SdlOutput : public OutputDevice {
public:
    explicit SdlOutput(Mixer &mixer) : mixer_(mixer) {}

    ~SdlOutput() override {
        if (device_ != 0) {
            SDL_PauseAudioDevice(device_, 1);
            SDL_CloseAudioDevice(device_);
        }
        if (subsystemOpen_)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool open(int &error) {
        setenv("PULSE_LATENCY_MSEC", kServerBufferMs, 0);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = BASS_ERROR_NO_DEVICE;
            return false;
        }
        subsystemOpen_ = true;
        SDL_AudioSpec want{};
        want.freq = 44100;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = static_cast<Uint16>(gRequestedFrames.load());
        want.callback = &SdlOutput::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            error = BASS_ERROR_NO_DEVICE;
            return false;
        }
        outputStats().reset(have.samples);
        return true;
    }

    bool start() override {
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

private:
    static void callback(void *user, Uint8 *stream, int len) {
        auto *self = static_cast<SdlOutput *>(user);
        if (!self->priorityRaised_) {
            raiseCallingThreadPriority();
            self->priorityRaised_ = true;
        }
        const size_t frames = static_cast<size_t>(len) / 4;
        const int64_t begin = steadyNowNs();
        self->mixer_.render(reinterpret_cast<int16_t *>(stream), frames);
        const int64_t end = steadyNowNs();
        self->account(frames, begin, end);
    }

    void account(size_t frames, int64_t begin, int64_t end) {
        OutputStats &stats = outputStats();
        stats.blocks.fetch_add(1, std::memory_order_relaxed);
        if (end - begin > stats.maxBlockNs.load(std::memory_order_relaxed))
            stats.maxBlockNs.store(end - begin, std::memory_order_relaxed);
        if (delivered_ == 0) {
            playStartNs_ = end;
        } else {
            const int64_t queuedNs = static_cast<int64_t>(delivered_) * 1000000000 / 44100;
            const int64_t slackNs = queuedNs - (end - playStartNs_);
            if (slackNs < 0) {
                stats.underruns.fetch_add(1, std::memory_order_relaxed);
                playStartNs_ = end - queuedNs;
            }
            const int32_t slackUs = static_cast<int32_t>(slackNs / 1000);
            if (slackUs < stats.minSlackUs.load(std::memory_order_relaxed))
                stats.minSlackUs.store(slackUs, std::memory_order_relaxed);
        }
        delivered_ += frames;
    }

    Mixer &mixer_;
    SDL_AudioDeviceID device_ = 0;
    bool subsystemOpen_ = false;
    bool priorityRaised_ = false; // touched by the callback thread only
    uint64_t delivered_ = 0;
    int64_t playStartNs_ = 0;
};

} // namespace

std::unique_ptr<OutputDevice> openSdlOutput(Mixer &mixer, int &error) {
    auto out = std::make_unique<SdlOutput>(mixer);
    if (!out->open(error))
        return nullptr;
    return out;
}

OutputStats &outputStats() {
    static OutputStats stats;
    return stats;
}

} // namespace engine

extern "C" void EQ_GetOutputStats(EQ_OUTPUT_STATS *stats) {
    if (!stats)
        return;
    engine::OutputStats &s = engine::outputStats();
    stats->deviceFrames = s.deviceFrames.load();
    stats->blocks = s.blocks.load();
    stats->underruns = s.underruns.load();
    stats->minSlackUs = s.minSlackUs.load();
    stats->maxBlockNs = s.maxBlockNs.load();
}

extern "C" void EQ_SetDeviceFrames(uint32_t frames) {
    if (frames >= 64 && frames <= 8192)
        engine::gRequestedFrames.store(frames);
}
