// Where the rendered frames go: a 16-bit stereo file of the output type
// (WAV, FLAC, Ogg Vorbis, Opus, MP3, AIFF, W64, RF64, CAF through libsndfile,
// or raw signed 16-bit little-endian frames), written into a temporary file
// beside OUTPUT and renamed onto it only when the render has finished (Opus
// resampled to 48000 Hz when the render is at a rate it does not hold); on
// stdout raw frames go out as they come, while a container is written into
// an unnamed temporary file first and copied out once it is complete (its
// header holds the final sizes, which a pipe could not be rewound to fix).
//
// Frames are collected in one large buffer and written in big pieces, so the
// number of write calls does not depend on the DSP block size. The engine
// decodes straight into that buffer (Reserve, then Commit).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OutputType.h"

struct sf_private_tag;
class RateConverter;

class RenderFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PcmOutput {
public:
    // A WAV (or AIFF) file's sizes are 32-bit: with the 44-byte header of a
    // 16-bit stereo file, at most this many frames fit (about 6 h 45 min at
    // the output rate).
    static constexpr uint64_t MaxWavFrames = (0xFFFFFFFFull - 36) / 4;
    // Refuses, as the writing would, a render known to be too long for OUTPUT.
    static void CheckLength(const std::string &path, OutputType type, uint64_t frames);

    // Opens the destination; throws RenderFailure when it cannot be created.
    // quality: --quality (0..1, 1 the best). Opus holds only some rates: a
    // render at another is written at 48000 Hz, resampled.
    PcmOutput(const std::string &path, OutputType type, std::optional<double> quality,
              uint32_t sampleRate, uint32_t maxFramesPerCommit);
    // Without Finish, the temporary file is removed.
    ~PcmOutput();
    PcmOutput(const PcmOutput &) = delete;
    PcmOutput &operator=(const PcmOutput &) = delete;

    // Room for at least `frames` interleaved little-endian stereo frames.
    uint8_t *Reserve(uint32_t frames);
    // The first `frames` of the reserved room hold rendered frames.
    void Commit(uint32_t frames);
    // Writes what is left, completes the file and moves it onto OUTPUT.
    void Finish();

private:
    void CreateTemp();
    void OpenEncoder(int fd, bool closeFd, uint32_t sampleRate, std::optional<double> quality);
    void Flush();
    void WriteAll(int fd, const uint8_t *data, size_t bytes);
    void Encode(const int16_t *frames, size_t count);
    void CopySpoolToStdout();
    void Discard() noexcept;

    std::string path_;   // as given, for messages
    std::string target_; // the file that is replaced: path_, or where its link points
    OutputType type_;
    bool toStdout_;
    std::string tempPath_;
    int rawFd_ = -1;   // where raw frames go: stdout or the temporary file
    int spoolFd_ = -1; // the unnamed file a container for stdout is written into
    sf_private_tag *file_ = nullptr;
    std::unique_ptr<RateConverter> converter_; // for a rate the type does not hold
    std::vector<int16_t> converted_;
    std::vector<uint8_t> buffer_;
    size_t filledBytes_ = 0;
    uint64_t framesWritten_ = 0;
    bool finished_ = false;
};
