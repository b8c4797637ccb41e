// Output through SDL2's audio subsystem, rendering inside SDL's callback: the
// callback thread is the engine's output thread. Used where no PulseAudio
// server can be reached directly (see PulseOutput.cpp): SDL then picks what the
// system has (ALSA, PipeWire, ...).
//
// Buffering: SDL asks for 512 frames (11.6 ms) per callback. SDL's PulseAudio
// driver sets the server's buffer to one callback's worth and refills only
// when that buffer has drained, which leaves a few milliseconds of slack; the
// server's buffer is therefore set through libpulse's PULSE_LATENCY_MSEC
// (45 ms, unless the user set it) in case SDL reaches a server after all.
#include "OutputDevice.h"
#include "OutputStats.h"
#include "ThreadPriority.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>

namespace engine {

namespace {

constexpr const char *kServerBufferMs = "45";

class SdlOutput : public OutputDevice {
public:
    SdlOutput(Mixer &mixer, const OutputFormat &format) : OutputDevice(mixer, format, true) {}

    ~SdlOutput() override {
        if (device_ != 0) {
            SDL_PauseAudioDevice(device_, 1);
            SDL_CloseAudioDevice(device_);
        }
        if (subsystemOpen_)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool open(OutputError &error) {
        setenv("PULSE_LATENCY_MSEC", kServerBufferMs, 0);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = OutputError::NoDevice;
            return false;
        }
        subsystemOpen_ = true;
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(format_.rate);
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(format_.channels);
        const uint32_t frames = requestedDeviceFrames();
        want.samples = static_cast<Uint16>(frames != 0 ? frames : 512);
        want.callback = &SdlOutput::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            error = OutputError::NoDevice;
            return false;
        }
        opened(have.samples);
        error = OutputError::None;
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
        const size_t frames = static_cast<size_t>(len) / self->format_.frameBytes();
        const int64_t end = self->renderBlock(reinterpret_cast<int16_t *>(stream), frames);
        // SDL holds about one more buffer before the device plays this one.
        self->heardAllBut(2 * static_cast<uint64_t>(frames), end);
    }

    SDL_AudioDeviceID device_ = 0;
    bool subsystemOpen_ = false;
    bool priorityRaised_ = false; // touched by the callback thread only
};

} // namespace

std::unique_ptr<OutputDevice> openSdlOutput(Mixer &mixer, const OutputFormat &format,
                                            OutputError &error) {
    auto out = std::make_unique<SdlOutput>(mixer, format);
    if (!out->open(error))
        return nullptr;
    return out;
}

} // namespace engine
