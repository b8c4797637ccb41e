// A stream decoded from an input that only goes forward (ForwardReader): the
// decoder that reads it, with what a pipe cannot do taken away. Its length
// is unknown, and a seek goes only ahead, by decoding the frames up to the
// target and dropping them (what sox's trim does on a pipe).
#pragma once

#include "Decoder.h"
#include "ForwardReader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class ForwardDecoder final : public Decoder {
public:
    // inner reads through reader, which it must not outlive.
    ForwardDecoder(std::unique_ptr<ForwardReader> reader, std::unique_ptr<Decoder> inner);

    uint32_t sampleRate() const override { return inner_->sampleRate(); }
    uint32_t channelCount() const override { return inner_->channelCount(); }
    size_t read(int16_t *out, size_t maxFrames) override { return inner_->read(out, maxFrames); }
    uint64_t length() const override { return kUnknownLength; }
    uint64_t position() const override { return inner_->position(); }
    // Only to the position or ahead of it: false for a frame behind it (and
    // nothing changes), or when the input ends before the frame (the
    // decoder is then at its end).
    bool seek(uint64_t frame) override;
    const char *tag(Tag which) const override { return inner_->tag(which); }
    bool forwardOnly() const override { return true; }

private:
    std::unique_ptr<ForwardReader> reader_;
    std::unique_ptr<Decoder> inner_; // declared after reader_: goes before it
    std::vector<int16_t> scratch_;   // where skipped frames are decoded to
};

} // namespace engine
