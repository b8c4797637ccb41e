// The output frames rendered lately, kept by their output frame number, so
// that the frames a lost sound server had taken but never played can be sent
// again to the next one, exactly as they were rendered (the DSP stages do not
// run twice over them and keep their state).
//
// A ring of a fixed number of frames, allocated once; keep() and the resend
// run on the output thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

class ResendBuffer {
public:
    ResendBuffer(size_t capacityFrames, uint32_t channels);

    // Output frames [first, first + count) were rendered into frames; they
    // follow the ones kept before (first is where the last keep() ended).
    void keep(uint64_t first, const int16_t *frames, size_t count);

    // From now on the frames from `from` up to the last one kept are to be
    // sent again. Returns where the resend starts: from, or the oldest frame
    // still kept when from is older.
    uint64_t resendFrom(uint64_t from);
    // Frames still to be sent again.
    uint64_t pending() const { return end_ - next_; }
    // Copies up to maxFrames of them into out and moves past them. Returns
    // the frames copied.
    size_t takeResend(int16_t *out, size_t maxFrames);

private:
    void copyOut(uint64_t first, int16_t *out, size_t count) const;

    const size_t capacity_; // frames
    const uint32_t channels_;
    std::vector<int16_t> ring_;
    uint64_t end_ = 0;  // one past the last frame kept
    uint64_t next_ = 0; // the next frame to resend (end_: none)
};

} // namespace engine
