// The command line of eqrender: what to render and how, parsed without any
// side effect so that it can be checked on its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "EqualizerMode.h"
#include "OutputType.h"

// Frames per request when --block is not given: the engine's block, the
// most it hands a DSP procedure at once.
constexpr uint32_t DefaultBlockFrames = 2048;
constexpr uint32_t MaxBlockFrames = 1u << 20;
constexpr double MaxSeconds = 1000000.0;

struct RenderOptions {
    std::string input;  // "-" for a stream read from stdin
    std::string output; // "-" for stdout
    // What OUTPUT is written as: -t TYPE, else its extension; on stdout raw
    // signed 16-bit little-endian stereo unless -t names a container.
    OutputType outputType = OutputType::Wav;
    std::optional<double> quality; // --quality, 0..1 (1 the best); compressed types only

    bool equalizer = false;
    std::array<int32_t, 10> bandGains{}; // as the band sliders show them, 31 Hz first
    int32_t amplification = 0;           // as the amplification slider shows it
    EqualizerMode eqMode = EqualizerMode::Combined;

    bool echo = false;

    bool delayEcho = false;
    int32_t delayEchoMs = 0;
    double delayEchoDecay = 0.0;

    bool reverb = false;
    int32_t reverbMs = 0;
    double reverbDecay = 0.0;

    bool autoGain = false;

    std::optional<int32_t> rate;   // playback rate; the output is then at BASS_OUTPUT_FREQ
    std::optional<double> seconds; // stop after this much output
    std::optional<double> start;   // begin this far into the input (its own seconds)
    uint32_t blockFrames = DefaultBlockFrames;

    std::string journal; // --journal: replay this listening journal (input comes from it)
    std::string preset;  // --preset: the stages and the pitch from this preset file

    bool response = false; // print the equalizer's response and render nothing
    bool stats = false;    // report peak, RMS and clipped samples after the render

    bool WritesToStdout() const { return output == "-"; }
    bool ReadsStdin() const { return input == "-"; }
    // INPUT as messages name it.
    std::string InputName() const { return ReadsStdin() ? "stdin" : input; }
};

struct ParsedCommandLine {
    enum class Outcome { Render, Help, Version, UsageError };
    Outcome outcome = Outcome::UsageError;
    RenderOptions options; // valid when outcome is Render
    std::string error;     // one line, when outcome is UsageError
};

// args are the arguments after the program name.
ParsedCommandLine ParseRenderCommandLine(const std::vector<std::string> &args);

// The text that --help prints.
std::string RenderUsage();
// The line that --version prints.
std::string RenderVersion();
