// What the engine needs of a decoder: interleaved signed 16-bit frames at the
// source's own rate and channel count, pulled a block at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace engine {

class Decoder {
public:
    virtual ~Decoder() = default;
    virtual uint32_t sampleRate() const = 0;
    virtual uint32_t channelCount() const = 0;
    // Writes up to maxFrames frames (channelCount() samples each) and returns
    // how many it wrote. 0 means the source has ended: its true end, or a
    // file that breaks off or turns unreadable in the middle. Never throws.
    virtual size_t read(int16_t *out, size_t maxFrames) = 0;
};

// Opens a file as a stream (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3), decoded
// at its own rate and channel count. On failure returns nullptr and sets
// error to a BassErrorCode (BASS_ERROR_FILEOPEN, BASS_ERROR_FORMAT, ...).
std::unique_ptr<Decoder> openStreamDecoder(const char *path, int &error);

// Opens a file as a tracker module, recognised by its content, rendered as
// stereo at the given rate. loop: repeat for ever; otherwise one pass.
// ramping: normal volume ramping. On failure returns nullptr and sets error.
std::unique_ptr<Decoder> openModuleDecoder(const char *path, uint32_t rate, bool loop,
                                           bool ramping, int &error);

} // namespace engine
