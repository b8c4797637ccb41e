// The one format the engine plays in. The mixer, the three outputs and the
// channels' way to the output rate are all set up from kOutputFormat; nothing
// else spells out the rate or the block sizes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

struct OutputFormat {
    // Frames a second.
    uint32_t rate;
    // Interleaved signed 16-bit samples a frame.
    uint32_t channels;
    // Frames an output renders at once unless a measurement asks for another
    // size (requestedDeviceFrames()); also the pieces the mixer sums in.
    uint32_t blockFrames;
    // The most frames a channel renders at once (a decoding channel's reader
    // is served in pieces of this size).
    uint32_t maxChannelBlockFrames;

    constexpr size_t frameBytes() const { return channels * sizeof(int16_t); }
    // Playing time of frames, rounded down.
    constexpr int64_t nsFor(uint64_t frames) const {
        return static_cast<int64_t>(frames * 1000000000 / rate);
    }
    // Frames played in ns (not negative), rounded down.
    constexpr uint64_t framesIn(int64_t ns) const { return static_cast<uint64_t>(ns) * rate / 1000000000; }
};

inline constexpr OutputFormat kOutputFormat{44100, 2, 1024, 2048};

} // namespace engine
