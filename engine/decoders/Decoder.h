// What the engine needs of a decoder: interleaved signed 16-bit frames at the
// source's own rate and channel count, pulled a block at a time.
#pragma once

#include "DecoderError.h"
#include "ForwardInput.h"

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

    static constexpr uint64_t kUnknownLength = ~uint64_t(0);
    // Frames from the start to the end (a module: one pass), or
    // kUnknownLength.
    virtual uint64_t length() const = 0;
    // The frame the next read() starts with. A looping module's goes back
    // at the end of each pass.
    virtual uint64_t position() const = 0;
    // Makes the next read() start at frame (at most length()); reading goes
    // on after an end. Streams seek exactly to the frame where the format
    // allows it, modules by time. False (and the position unknown, the
    // decoder at its end) when the source cannot get there.
    virtual bool seek(uint64_t frame) = 0;

    enum class Tag { Title, Artist, Album };
    // The file's tag as UTF-8, or nullptr. Read when the file is opened; the
    // text lives as long as the decoder.
    virtual const char *tag(Tag which) const = 0;

    // True for a stream read from an input that only goes forward (see
    // openForwardStreamDecoder): its length is unknown and it seeks only ahead.
    virtual bool forwardOnly() const { return false; }
};

// Opens a file as a stream (WAV, W64, RF64, AIFF, CAF, FLAC, Ogg Vorbis,
// Opus, MP3 and whatever else libsndfile reads, in any sample format),
// decoded at its own rate, channel count and level. On failure returns nullptr and sets
// error to why (DecoderError::FileOpen, DecoderError::Format, ...).
std::unique_ptr<Decoder> openStreamDecoder(const char *path, DecoderError &error);

// Opens a stream (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3 ...: what
// openStreamDecoder plays, recognised by content alone) from an input that
// can only be read forward, such as a pipe. The decoder owns the input and
// reads it on the thread that decodes; it reports no length and seeks only
// ahead (Decoder::forwardOnly). On failure returns nullptr and sets error
// (DecoderError::FileOpen when the input cannot be read at all).
std::unique_ptr<Decoder> openForwardStreamDecoder(std::unique_ptr<ForwardInput> input,
                                                  DecoderError &error);

// The largest module file openModuleDecoder loads (it reads it into memory
// whole): 512 MiB. The engine's interface names the same limit.
constexpr uint64_t kMaxModuleFileBytes = uint64_t(512) << 20;

// Opens a file as a tracker module, recognised by its content, rendered as
// stereo at the given rate. loop: repeat for ever; otherwise one pass.
// ramping: normal volume ramping. On failure returns nullptr and sets error
// (also DecoderError::IllegalParam for a rate out of range, and
// DecoderError::TooLarge for a file over kMaxModuleFileBytes).
std::unique_ptr<Decoder> openModuleDecoder(const char *path, uint32_t rate, bool loop, bool ramping,
                                           DecoderError &error);

} // namespace engine
