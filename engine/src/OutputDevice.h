// An open output: something that calls Mixer::render at the pace of real time.
#pragma once

#include <memory>

namespace engine {

class Mixer;

class OutputDevice {
public:
    virtual ~OutputDevice() = default; // stops and joins the output thread
    // Starts (or resumes) output. False on failure.
    virtual bool start() = 0;
    // A channel may have started playing (any thread). An output that rests
    // while nothing plays takes up playing again.
    virtual void wake() {}
};

// The default sink of the user's PulseAudio server (or PipeWire's PulseAudio
// service), 44100 Hz, 16-bit stereo. On failure (no server within a few
// seconds) returns nullptr and sets error (BASS_ERROR_NO_DEVICE).
std::unique_ptr<OutputDevice> openPulseOutput(Mixer &mixer, int &error);

// The system's default output through SDL2, 44100 Hz, 16-bit stereo. On
// failure returns nullptr and sets error (BASS_ERROR_NO_DEVICE).
std::unique_ptr<OutputDevice> openSdlOutput(Mixer &mixer, int &error);

// No sound: a thread of our own renders at real-time pace and discards.
std::unique_ptr<OutputDevice> openSilentOutput(Mixer &mixer, int &error);

} // namespace engine
