/*
 * Keeps the latest capacity frames in a ring, addressed by absolute frame number, so that a span
 * can be sent again. keep() writes each block at its number modulo the capacity, resendFrom()
 * moves a read position back within what is still held, and takeResend() copies forward from
 * there, advancing it. While no resend is under way, the read position follows the end.
 */
#include "ResendBuffer.h"

#include <algorithm>
#include <cstring>

namespace engine {

ResendBuffer::ResendBuffer(size_t capacityFrames, uint32_t channels)
    : capacity_(capacityFrames), channels_(channels), ring_(capacityFrames * channels) {}

void ResendBuffer::keep(uint64_t first, const int16_t *frames, size_t count) {
    // A block at least as long as the ring keeps only its last capacity frames: with capacity 100,
    // 250 frames from 0 keep frames 150..249.
    if (count >= capacity_) {
        frames += (count - capacity_) * channels_;
        first += count - capacity_;
        count = capacity_;
    }
    // Judged before end_ moves: afterwards the read position would seem behind.
    const bool resending = next_ < end_;
    size_t done = 0;
    while (done < count) {
        const size_t at = static_cast<size_t>((first + done) % capacity_);
        // Copies in at most two pieces, split where the ring wraps.
        const size_t n = std::min(count - done, capacity_ - at);
        std::memcpy(&ring_[at * channels_], frames + done * channels_,
                    n * channels_ * sizeof(int16_t));
        done += n;
    }
    end_ = first + count;
    // With capacity 100 and end 250, the oldest frame still held is 150.
    const uint64_t oldest = end_ > capacity_ ? end_ - capacity_ : 0;
    if (!resending)
        next_ = end_;
    else if (next_ < oldest)
        next_ = oldest; // overwritten meanwhile
}

uint64_t ResendBuffer::resendFrom(uint64_t from) {
    const uint64_t oldest = end_ > capacity_ ? end_ - capacity_ : 0;
    // With oldest 150, a resend from 120 starts at 150; a frame past the end is clamped to end_.
    next_ = std::min(std::max(from, oldest), end_);
    return next_;
}

size_t ResendBuffer::takeResend(int16_t *out, size_t maxFrames) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(maxFrames, pending()));
    copyOut(next_, out, n);
    next_ += n;
    return n;
}

void ResendBuffer::copyOut(uint64_t first, int16_t *out, size_t count) const {
    size_t done = 0;
    while (done < count) {
        const size_t at = static_cast<size_t>((first + done) % capacity_);
        const size_t n = std::min(count - done, capacity_ - at);
        std::memcpy(out + done * channels_, &ring_[at * channels_],
                    n * channels_ * sizeof(int16_t));
        done += n;
    }
}

} // namespace engine
