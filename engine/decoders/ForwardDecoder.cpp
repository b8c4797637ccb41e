/*
 * Passes everything except length, forwardOnly and seek to the inner decoder. seek reaches a later
 * frame by decoding into scratch_ and discarding the frames.
 */
#include "ForwardDecoder.h"

#include <utility>

namespace engine {

namespace {

// Frames decoded and dropped at a time while skipping ahead.
constexpr size_t kSkipFrames = 4096;

} // namespace

ForwardDecoder::ForwardDecoder(std::unique_ptr<ForwardReader> reader,
                               std::unique_ptr<Decoder> inner)
    : reader_(std::move(reader)), inner_(std::move(inner)),
      scratch_(kSkipFrames * inner_->channelCount()) {}

bool ForwardDecoder::seek(uint64_t frame) {
    uint64_t at = inner_->position();
    if (frame < at)
        return false;
    if (frame == at)
        return true;
    while (at < frame) {
        const uint64_t left = frame - at;
        // Each read asks for at most kSkipFrames, so scratch_ never overflows. For example, 10000
        // frames ahead takes reads of 4096, 4096 and 1808.
        const size_t want = left < kSkipFrames ? static_cast<size_t>(left) : kSkipFrames;
        const size_t got = inner_->read(scratch_.data(), want);
        if (got == 0)
            return false;
        at += got;
    }
    return true;
}

} // namespace engine
