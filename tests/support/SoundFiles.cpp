/*
 * Writes interleaved 16-bit or double samples to a sound file through libsndfile; both public
 * overloads share one template that differs only in the libsndfile write function, and WriteWav16
 * fixes the format to 16-bit PCM WAV.
 */
#include "SoundFiles.h"

#include <sndfile.h>

#include <stdexcept>

namespace testsupport {

namespace {

template <typename Sample>
void writeSamples(const std::string &path, int format, int rate, int channels,
                  const std::vector<Sample> &samples,
                  sf_count_t (*write)(SNDFILE *, const Sample *, sf_count_t)) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    // sf_strerror(nullptr) reports why the last open failed.
    if (file == nullptr)
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    // Integer division: a trailing part frame is not written; 5 samples on 2 channels give 2
    // frames.
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels));
    const sf_count_t written = write(file, samples.data(), frames);
    // The file is closed before the count is checked, so a short write still releases it.
    sf_close(file);
    if (written != frames)
        throw std::runtime_error("short write to " + path);
}

} // namespace

void WriteSoundFile(const std::string &path, int format, int rate, int channels,
                    const std::vector<int16_t> &samples) {
    writeSamples(path, format, rate, channels, samples, &sf_writef_short);
}

void WriteSoundFile(const std::string &path, int format, int rate, int channels,
                    const std::vector<double> &samples) {
    writeSamples(path, format, rate, channels, samples, &sf_writef_double);
}

void WriteWav16(const std::string &path, int rate, int channels, const std::vector<int16_t> &samples) {
    WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, channels, samples);
}

} // namespace testsupport
