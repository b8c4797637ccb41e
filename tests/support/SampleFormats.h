// The sample formats a source may hold, one small file each, and what sox
// makes of each as signed 16-bit samples: the one table that the engine's,
// eqrender's and the player's output are held against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

struct SampleFormat {
    const char *name;     // for test names
    const char *fileName; // its extension is the one the container goes by
    int format;           // SF_FORMAT_* container | encoding
    double peak;          // of the written signal; full scale is 1.0
};

// A case by name, in test messages.
inline void PrintTo(const SampleFormat &format, std::ostream *os) { *os << format.name; }

// Integer PCM of 8, 24 and 32 bits, u-law, A-law, IMA and MS ADPCM, float
// and double WAV, 24-bit FLAC, AIFF and AIFF-C (float too), W64, RF64, CAF and
// AU; and a float file whose peaks of 1.5 lie beyond full scale.
const std::vector<SampleFormat> &SampleFormats();

// The case of that name. Throws std::invalid_argument when there is none.
const SampleFormat &SampleFormatNamed(const std::string &name);

// The case's signal before it is stored: stereo at 44100 Hz, a tone on each
// side plus noise, peaking at format.peak.
std::vector<double> SampleFormatSignal(const SampleFormat &format, size_t frames);

// Stores SampleFormatSignal through libsndfile. Throws std::runtime_error
// when the file cannot be written whole.
void WriteSampleFormatFile(const std::string &path, const SampleFormat &format, size_t frames);

// What `sox -D path -b 16 -e signed out.wav` makes of the file, interleaved;
// scratch is a folder for sox's output. Float data in a container that sox
// reads only through libsndfile (W64, CAF), which scales it by its peak,
// goes to sox as a float WAV of the very same samples. Throws
// std::runtime_error when sox fails.
std::vector<int16_t> SoxSixteenBit(const std::string &path, const SampleFormat &format,
                                   const std::string &scratch);

// Empty when output has the reference's length, differs from it by at most
// one in every sample, and sits at the 16-bit limit wherever the signal is at
// or beyond full scale; otherwise what is wrong, with the first sample where.
std::string CompareWithReference(const std::vector<int16_t> &output,
                                 const std::vector<int16_t> &reference,
                                 const std::vector<double> &signal);

} // namespace testsupport
