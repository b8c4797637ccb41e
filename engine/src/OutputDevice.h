// An open output: something that calls Mixer::render at the pace of real time.
//
// Every output goes through the same steps on its thread, written once here:
// opened() when the device has told its block size, renderBlock() for each
// block (render, time, count, reckon underruns), then one of the heard*()
// reports that keep the mixer's play position in step with the listener.
#pragma once

#include "OutputClock.h"
#include "OutputError.h"
#include "OutputFormat.h"

#include <cstdint>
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
    // Any thread: the output has lost its device (the sound server) and
    // waits for it to come back; nothing it holds is heard meanwhile.
    virtual bool waitingForDevice() const { return false; }

protected:
    // reckonUnderruns: the output queues blocks for something that plays them
    // on its own clock (a sound server, a sound card), so a late block is an
    // underrun (OutputClock.h).
    OutputDevice(Mixer &mixer, const OutputFormat &format, bool reckonUnderruns)
        : mixer_(mixer), format_(format), clock_(format, reckonUnderruns) {}

    // The device is open and renders blockFrames at a time: the counters
    // start afresh.
    void opened(uint32_t blockFrames);
    // Output thread: renders frames into out, timed and counted. Returns
    // when rendering ended (steadyNowNs).
    int64_t renderBlock(int16_t *out, size_t frames);
    // Output thread: the output wrote nothing on purpose; the next block
    // starts the underrun reckoning afresh.
    void rested() { clock_.restart(); }
    // Output thread: at atNs the listener heard everything rendered but the
    // last queuedFrames, and hears on at the output rate.
    void heardAllBut(uint64_t queuedFrames, int64_t atNs);
    // Output thread: everything rendered has been heard, and nothing plays on.
    void heardAll();
    // Output thread: the output went away, at the latest at lastPlayingNs
    // (steadyNowNs): what was heard by then stays heard and the position
    // stands there. Returns the frames heard.
    uint64_t stoppedHearing(int64_t lastPlayingNs);

    Mixer &mixer_;
    const OutputFormat format_;

private:
    OutputClock clock_; // output thread only
};

// The default sink of the user's PulseAudio server (or PipeWire's PulseAudio
// service) in the given format. On failure (no server within a few seconds)
// returns nullptr and sets error (OutputError::NoDevice).
std::unique_ptr<OutputDevice> openPulseOutput(Mixer &mixer, const OutputFormat &format,
                                              OutputError &error);

// The system's default output through SDL2 in the given format. On failure
// returns nullptr and sets error (OutputError::NoDevice).
std::unique_ptr<OutputDevice> openSdlOutput(Mixer &mixer, const OutputFormat &format,
                                            OutputError &error);

// No sound: a thread of our own renders at real-time pace and discards.
std::unique_ptr<OutputDevice> openSilentOutput(Mixer &mixer, const OutputFormat &format,
                                               OutputError &error);

} // namespace engine
