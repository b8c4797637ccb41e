// Where a resampler pulls its input from: a channel's decoded frames after
// its DSP chain, at the channel's own rate.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Writes up to maxFrames frames; fewer only at the end, 0 once ended.
    virtual size_t pull(int16_t *out, size_t maxFrames) = 0;
};

} // namespace engine
