/*
 * Wraps a decoder with one burst buffer of kBurstFrames frames, sized from the inner channel count
 * when it is constructed. read serves the frames between at_ and count_, and refills with one
 * inner read only when they are used up and the request is smaller than a burst. position
 * subtracts the unread frames from the inner position. seek either skips within those frames or
 * drops them and passes the target on.
 */
#include "DecodeAhead.h"

#include <algorithm>
#include <vector>

namespace engine {

namespace {

class DecodeAhead final : public Decoder {
public:
    explicit DecodeAhead(std::unique_ptr<Decoder> inner)
        : inner_(std::move(inner)), channels_(inner_->channelCount()),
          ahead_(kBurstFrames * static_cast<size_t>(channels_)) {}

    uint32_t sampleRate() const override { return inner_->sampleRate(); }
    uint32_t channelCount() const override { return channels_; }

    size_t read(int16_t *out, size_t maxFrames) override {
        if (out == nullptr || maxFrames == 0)
            return 0;
        if (at_ == count_) {
            // A large request bypasses the buffer, so nothing is left ahead and the inner position
            // stays exact.
            if (maxFrames >= kBurstFrames)
                return inner_->read(out, maxFrames);
            at_ = 0;
            count_ = inner_->read(ahead_.data(), kBurstFrames);
            if (count_ == 0)
                return 0;
        }
        const size_t frames = std::min(maxFrames, count_ - at_);
        const auto from = ahead_.begin() + static_cast<std::ptrdiff_t>(at_ * channels_);
        std::copy(from, from + static_cast<std::ptrdiff_t>(frames * channels_), out);
        at_ += frames;
        return frames;
    }

    uint64_t length() const override { return inner_->length(); }
    // The decoder is ahead by what has not been read yet.
    uint64_t position() const override { return inner_->position() - (count_ - at_); }

    bool seek(uint64_t frame) override {
        const uint64_t now = position();
        // Example: inner at 8192 with at_ 100 and count_ 8192 gives position 8192 - 8092 = 100. A
        // seek to 8192 sets at_ to 8192, which leaves the buffer used up.
        if (frame >= now && frame - now <= count_ - at_) {
            at_ += static_cast<size_t>(frame - now);
            return true;
        }
        at_ = count_ = 0;
        return inner_->seek(frame);
    }

    const char *tag(Tag which) const override { return inner_->tag(which); }
    bool forwardOnly() const override { return inner_->forwardOnly(); }

private:
    std::unique_ptr<Decoder> inner_;
    const uint32_t channels_;
    std::vector<int16_t> ahead_;
    size_t at_ = 0;    // the next frame to read in ahead_
    size_t count_ = 0; // frames in ahead_
};

} // namespace

std::unique_ptr<Decoder> decodeAhead(std::unique_ptr<Decoder> decoder) {
    if (!decoder)
        return decoder;
    return std::make_unique<DecodeAhead>(std::move(decoder));
}

} // namespace engine
