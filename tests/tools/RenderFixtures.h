// Helpers for the renderer's tests: a private temporary folder, generated
// WAV files, a tiny module written in code, and running the eqrender binary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TempDir.h"

using testsupport::TempDir;

// Interleaved 16-bit samples with their layout.
struct Pcm {
    int rate = 44100;
    int channels = 2;
    std::vector<int16_t> samples;
    size_t Frames() const { return samples.size() / static_cast<size_t>(channels); }
};

void WriteWav(const std::string &path, const Pcm &pcm);
// Throws std::runtime_error when the file cannot be read.
Pcm ReadWav(const std::string &path);

// A stereo test signal that drives every stage through its interesting
// ranges: loud noise (saturation, wrap-around, gain cuts), a quiet tone
// (gain boosts), silence and a full-scale square.
Pcm MixedTestSignal(int rate, double seconds);

// A 4-channel "M.K." module: one looped sample playing through one pattern of
// 64 rows at speed 1, tempo 125, that is 64 x 882 frames at 44100 Hz.
std::vector<uint8_t> TinyModule();
constexpr size_t TinyModulePassFrames = 64 * 882;
void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes);

struct ProcessResult {
    int exitCode = -1; // -1 when the process did not exit normally
    std::string standardError;
};

// Runs eqrender with args; its stdout goes to stdoutPath (or /dev/null).
ProcessResult RunEqrender(const std::vector<std::string> &args, const std::string &stdoutPath = "");
// The same with eqrender's stdin a pipe from the shell command producer
// ("producer | eqrender args").
ProcessResult RunEqrenderAfter(const std::string &producer, const std::vector<std::string> &args,
                               const std::string &stdoutPath = "");
// The same with its stdout (and its stdin, when stdinToo) on a terminal of
// its own (a pseudo-terminal); *shown gets what it wrote to it.
ProcessResult RunEqrenderOnTerminal(const std::vector<std::string> &args, bool stdinToo,
                                    std::string *shown);
// text quoted for the shell.
std::string ShellQuote(const std::string &text);

// Lines of text in s (a final line without newline counts).
size_t LineCount(const std::string &s);
