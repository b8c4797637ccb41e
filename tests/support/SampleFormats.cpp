/*
 * Keeps the table of source formats, writes each format's reproducible stereo test signal through
 * libsndfile, and turns a file into sox's signed 16-bit samples as the reference for rendered
 * output. SampleFormatSignal feeds both WriteSampleFormatFile and the clipping check in
 * CompareWithReference, so the file, the reference and the check start from the same numbers.
 * SoxSixteenBit runs sox as a shell command, writing fixed-named files into the scratch folder
 * that a later call overwrites, and reads the result back with libsndfile.
 */
#include "SampleFormats.h"

#include "SoundFiles.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

// Single quotes stop the shell from reading anything inside; each ' becomes '\'' (close, escaped
// quote, reopen), so it's turns into 'it'\''s'.
std::string quoted(const std::string &text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Every sample of a file as libsndfile reads it (for float data read as
// doubles: the stored values themselves).
template <typename Sample>
std::vector<Sample> readSamples(const std::string &path,
                                sf_count_t (*read)(SNDFILE *, Sample *, sf_count_t),
                                int *format = nullptr) {
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot read " + path);
    // Sized for every frame on every channel, interleaved; a read that stops short throws rather
    // than leaving zeros at the end.
    std::vector<Sample> samples(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t got = read(file, samples.data(), info.frames);
    sf_close(file);
    if (got != info.frames)
        throw std::runtime_error("short read of " + path);
    if (format != nullptr)
        *format = info.format;
    return samples;
}

bool soxScalesByPeak(int format) {
    const int container = format & SF_FORMAT_TYPEMASK;
    const int encoding = format & SF_FORMAT_SUBMASK;
    // True only for float or double data in W64 or CAF; every other format goes to sox as written.
    return (container == SF_FORMAT_W64 || container == SF_FORMAT_CAF) &&
           (encoding == SF_FORMAT_FLOAT || encoding == SF_FORMAT_DOUBLE);
}

} // namespace

const std::vector<SampleFormat> &SampleFormats() {
    // Built once on first call and returned by reference, so references to entries stay valid for
    // the whole run. Tone and noise together reach at most 1.0 × peak, so peaks of 0.9 stay below
    // full scale.
    static const std::vector<SampleFormat> formats = {
        {"WavUnsigned8", "u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 0.9},
        {"Wav24", "s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 0.9},
        {"Wav32", "s32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 0.9},
        {"WavULaw", "ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 0.9},
        {"WavALaw", "alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, 0.9},
        {"WavImaAdpcm", "ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 0.9},
        {"WavMsAdpcm", "ms.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 0.9},
        {"WavFloat", "f32.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.9},
        {"WavDouble", "f64.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 0.9},
        // Quiet (-20 dBFS): played at its level, not raised to full scale.
        {"WavFloatQuiet", "quiet.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.1},
        {"WavFloatBeyondFullScale", "loud.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1.5},
        {"Flac24", "s24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 0.9},
        {"Aiff8", "s8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 0.9},
        {"AifcFloat", "f32.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.9},
        {"W64Pcm24", "s24.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24, 0.9},
        {"W64Float", "f32.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, 0.9},
        {"Rf64Double", "f64.rf64", SF_FORMAT_RF64 | SF_FORMAT_DOUBLE, 0.9},
        {"CafPcm24", "s24.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24, 0.9},
        {"CafFloat", "f32.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 0.9},
        {"AuULaw", "ulaw.au", SF_FORMAT_AU | SF_FORMAT_ULAW, 0.9},
    };
    return formats;
}

const SampleFormat &SampleFormatNamed(const std::string &name) {
    // Linear search by name; the first entry of that name wins.
    for (const SampleFormat &format : SampleFormats())
        if (name == format.name)
            return format;
    throw std::invalid_argument("no sample format named " + name);
}

std::vector<double> SampleFormatSignal(const SampleFormat &format, size_t frames) {
    constexpr double pi = 3.14159265358979323846;
    // Seeded from the format code, so a format's signal is the same on every run; entries sharing
    // a code, such as the three float WAVs, draw the same noise and differ only by peak.
    std::mt19937 random(static_cast<uint32_t>(format.format));
    std::uniform_real_distribution<double> noise(-0.15, 0.15);
    std::vector<double> samples(frames * kChannels);
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < kChannels; ++c) {
            // Left tone 440 Hz, right 550 Hz, at 0.85 plus noise within ±0.15: with peak 0.9 a
            // sample lies within ±0.9, with peak 1.5 up to ±1.5. Noise is drawn frame by frame,
            // left then right, so changing the loop order changes every value.
            const double tone =
                0.85 * std::sin(2.0 * pi * (440.0 + 110.0 * c) * static_cast<double>(f) / kRate);
            samples[f * kChannels + static_cast<size_t>(c)] = format.peak * (tone + noise(random));
        }
    return samples;
}

void WriteSampleFormatFile(const std::string &path, const SampleFormat &format, size_t frames) {
    WriteSoundFile(path, format.format, kRate, kChannels, SampleFormatSignal(format, frames));
}

std::vector<int16_t> SoxSixteenBit(const std::string &path, const SampleFormat &format,
                                   const std::string &scratch) {
    std::string input = path;
    // For such files the samples are read back as doubles and stored again as a WAV with the same
    // float or double encoding, so sox sees the stored values unscaled.
    if (soxScalesByPeak(format.format)) {
        input = scratch + "/sox-input.wav";
        WriteSoundFile(input, SF_FORMAT_WAV | (format.format & SF_FORMAT_SUBMASK), kRate, kChannels,
                       readSamples(path, &sf_readf_double));
    }
    const std::string output = scratch + "/sox-output.wav";
    // sox warns of the samples it clips; that is expected here.
    const std::string command =
        "sox -D " + quoted(input) + " -b 16 -e signed " + quoted(output) + " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("sox failed: " + command);
    int written = 0;
    std::vector<int16_t> samples = readSamples(output, &sf_readf_short, &written);
    // A sox run that writes another sample size fails here rather than being compared.
    if ((written & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16)
        throw std::runtime_error("sox wrote no 16-bit file " + output);
    return samples;
}

std::string CompareWithReference(const std::vector<int16_t> &output,
                                 const std::vector<int16_t> &reference,
                                 const std::vector<double> &signal) {
    std::ostringstream why;
    if (output.size() != reference.size()) {
        why << output.size() << " samples where the reference has " << reference.size();
        return why.str();
    }
    for (size_t i = 0; i < output.size(); ++i) {
        // The int16_t values are promoted to int first, so even 32767 − (−32768) does not
        // overflow.
        const int difference = std::abs(output[i] - reference[i]);
        if (difference > 1) {
            why << "sample " << i << " is " << output[i] << ", the reference " << reference[i];
            return why.str();
        }
        // Wherever the signal is at or past full scale the output must sit exactly at the limit,
        // even where the reference is one step off: a signal of 1.2 needs 32767, and 32766 fails
        // here though it passed the check above. Samples past the end of signal skip this check.
        if (i < signal.size() && (signal[i] >= 1.0 || signal[i] <= -1.0) &&
            output[i] != (signal[i] > 0 ? 32767 : -32768)) {
            why << "sample " << i << " is " << output[i] << " where the signal is " << signal[i];
            return why.str();
        }
    }
    return std::string();
}

} // namespace testsupport
