// Sound files written by the tests themselves, through libsndfile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Writes interleaved 16-bit samples in format (SF_FORMAT_* major | subtype).
// Throws std::runtime_error when the file cannot be written whole.
void WriteSoundFile(const std::string &path, int format, int rate, int channels,
                    const std::vector<int16_t> &samples);
// The same from samples whose full scale is 1.0 (float encodings store them
// as they are, beyond full scale too).
void WriteSoundFile(const std::string &path, int format, int rate, int channels,
                    const std::vector<double> &samples);

// A 16-bit PCM WAV file.
void WriteWav16(const std::string &path, int rate, int channels, const std::vector<int16_t> &samples);

} // namespace testsupport
