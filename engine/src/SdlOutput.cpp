// Output through SDL2's audio subsystem (PulseAudio here), rendering inside
// SDL's callback: the callback thread is the engine's output thread.
//
// Buffering: SDL asks for 512 frames (11.6 ms) per callback. SDL's PulseAudio
// driver sets the server's buffer to one callback's worth and refills only
// when that buffer has drained, which leaves a few milliseconds of slack and
// underruns whenever the thread wakes late. The server's buffer is therefore
// set to 35 ms through libpulse's PULSE_LATENCY_MSEC (unless the user set it):
// a change made by the window thread is rendered within 11.6 ms and heard
// after at most about 35 ms more, and a refill may be about 20 ms late before
// anything is lost.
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

#include <atomic>
#include <cstdlib>

namespace engine {

namespace {

std::atomic<uint32_t> gRequestedFrames{512};
constexpr const char *kServerBufferMs = "35";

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
