// A decoder of interleaved samples held in memory, at the output rate, read
// straight through: a channel the mixer can play without a file or a
// decoding library (the mixer's test and benchmark).
#pragma once

#include "Decoder.h"
#include "OutputFormat.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace enginetest {

class MemoryDecoder final : public engine::Decoder {
public:
    MemoryDecoder(std::vector<int16_t> samples, uint32_t chans)
        : samples_(std::move(samples)), chans_(chans) {}
    uint32_t sampleRate() const override { return engine::kOutputFormat.rate; }
    uint32_t channelCount() const override { return chans_; }
    size_t read(int16_t *out, size_t maxFrames) override {
        const size_t n = std::min<size_t>(maxFrames, samples_.size() / chans_ - position_);
        std::memcpy(out, samples_.data() + position_ * chans_, n * chans_ * sizeof(int16_t));
        position_ += n;
        return n;
    }
    uint64_t length() const override { return samples_.size() / chans_; }
    uint64_t position() const override { return position_; }
    // Back to any frame (the benchmark plays the samples again and again).
    bool seek(uint64_t frame) override {
        if (frame > length())
            return false;
        position_ = static_cast<size_t>(frame);
        return true;
    }
    const char *tag(Tag) const override { return nullptr; }

private:
    std::vector<int16_t> samples_;
    uint32_t chans_;
    size_t position_ = 0;
};

} // namespace enginetest
