#include "Channel.h"

namespace engine {

Channel::Channel(HCHANNEL handle, uint32_t ctype, uint32_t flags, std::unique_ptr<Decoder> decoder)
    : handle_(handle), ctype_(ctype), flags_(flags), decoder_(std::move(decoder)),
      rate_(decoder_->sampleRate()), chans_(decoder_->channelCount()),
      resampler_(chans_, kMaxBlockFrames, static_cast<double>(kOutputRate) / rate_) {}

Channel::~Channel() = default;

void Channel::setPlaybackRate(float hz) {
    resampler_.setRatio(kOutputRate / static_cast<double>(hz));
    playbackRate_.store(hz);
}

bool Channel::start() {
    int expected = Idle;
    if (state_.compare_exchange_strong(expected, Playing))
        return true;
    return expected == Playing;
}

size_t Channel::pull(int16_t *out, size_t maxFrames) {
    size_t got = 0;
    while (got < maxFrames && !decoderEnded_) {
        const size_t n = decoder_->read(out + got * chans_, maxFrames - got);
        if (n == 0)
            decoderEnded_ = true;
        got += n;
    }
    if (got > 0)
        dsps_.run(handle_, out, static_cast<uint32_t>(got * chans_ * sizeof(int16_t)));
    return got;
}

size_t Channel::render(int16_t *out, size_t frames) {
    if (frames > kMaxBlockFrames)
        frames = kMaxBlockFrames;
    const float playbackRate = playbackRate_.load(std::memory_order_relaxed);
    size_t done;
    bool ended;
    if (playbackRate == 0.0f && (rate_ == kOutputRate || isDecoding())) {
        // Untouched: the decoded frames go out as they are, bit for bit.
        done = pull(out, frames);
        ended = done < frames;
    } else {
        done = resampler_.produce(*this, out, frames);
        ended = resampler_.drained();
    }
    if (ended)
        state_.store(Ended);
    return done;
}

} // namespace engine
