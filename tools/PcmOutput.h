// Where the rendered frames go: a 16-bit stereo WAV written through libsndfile
// into a temporary file beside OUTPUT and renamed onto it only when the render
// has finished, or raw signed 16-bit little-endian stereo on stdout.
//
// Frames are collected in one large buffer and written in big pieces, so the
// number of write calls does not depend on the DSP block size. The engine
// decodes straight into that buffer (Reserve, then Commit).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct sf_private_tag;

class RenderFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PcmOutput {
public:
    // A WAV file's sizes are 32-bit: with the 44-byte header of a 16-bit stereo
    // file, at most this many frames fit (about 6 h 45 min at the output rate).
    static constexpr uint64_t MaxWavFrames = (0xFFFFFFFFull - 36) / 4;
    // Refuses, as the writing would, a render known to be too long for OUTPUT.
    static void CheckLength(const std::string &path, uint64_t frames);

    // Opens the destination; throws RenderFailure when it cannot be created.
    PcmOutput(const std::string &path, uint32_t sampleRate, uint32_t maxFramesPerCommit);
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
    void Flush();
    void WriteAll(const uint8_t *data, size_t bytes);
    void Discard() noexcept;

    std::string path_;   // as given, for messages
    std::string target_; // the file that is replaced: path_, or where its link points
    bool toStdout_;
    std::string tempPath_;
    sf_private_tag *file_ = nullptr;
    std::vector<uint8_t> buffer_;
    size_t filledBytes_ = 0;
    uint64_t framesWritten_ = 0;
    bool finished_ = false;
};
