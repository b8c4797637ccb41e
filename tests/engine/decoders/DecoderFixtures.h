// Fixtures the decoder tests make for themselves in a temporary directory.
#pragma once

#include "Decoder.h"
#include "SoundFiles.h"
#include "TempDir.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace engine {
// A decoder error by name, in test messages.
std::ostream &operator<<(std::ostream &os, DecoderError error);
} // namespace engine

namespace dectest {

using engine::DecoderError;
using Bytes = std::vector<unsigned char>;

using testsupport::TempDir;
using testsupport::WriteSoundFile;

// A deterministic test signal: a tone plus noise that reaches both ends of
// the 16-bit range.
std::vector<int16_t> testSignal(size_t frames, int channels, uint32_t seed);

void writeBytes(const std::string &path, const Bytes &bytes);
Bytes readBytes(const std::string &path);
Bytes randomBytes(size_t count, uint32_t seed);

// A ProTracker "M.K." module: four channels, one looping square-wave sample
// struck once on the first row, one pattern broken off after eight rows
// (under a second at the default speed). A second sample, never played,
// carries extraSample as its data when given.
Bytes tinyModule(const Bytes &extraSample = Bytes());

// A four-channel "M.K." module that keeps libopenmpt's volume ramps busy:
// notes struck on every channel at staggered rows from two looped samples,
// volume slides up and down, set-volume jumps, pitch slides, tone portamento
// and note cuts over one 64-row pattern (about 7.7 s at 44100 Hz).
Bytes slidingModule();

// Runs a shell command; stdout into out. True when it exits with status 0.
bool runCommand(const std::string &command, Bytes *out);
std::string shellQuote(const std::string &text);

// Reads until the decoder ends or maxFrames frames have come.
std::vector<int16_t> decodeAll(engine::Decoder &decoder, size_t maxFrames, bool *ended = nullptr);

// Little-endian 16-bit samples from raw bytes.
std::vector<int16_t> samplesFromRaw(const Bytes &raw);

} // namespace dectest
