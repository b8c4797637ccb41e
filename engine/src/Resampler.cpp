#include "Resampler.h"

#include "SampleConversion.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// The lowest ratio the engine asks for: 44100 Hz out of 100000 Hz.
constexpr double kLowestRatio = 0.4;
// libsamplerate takes in all the input it is offered. Offering no more than
// about this many output frames' worth at a time keeps what has already been
// through the DSP chain small: after a sudden drop of the rate, frames
// buffered at the old rate would otherwise play on, stretched, for seconds
// before a DSP change is heard.
constexpr size_t kFillOutputFrames = 256;

size_t framesFor(size_t outFrames, double ratio) {
    return static_cast<size_t>(std::ceil(static_cast<double>(outFrames) / ratio)) + 2;
}
} // namespace

Resampler::Resampler(uint32_t chans, size_t maxOutFrames) : chans_(chans), maxOut_(maxOutFrames) {
    int err = 0;
    stageA_ = src_new(SRC_SINC_MEDIUM_QUALITY, static_cast<int>(chans), &err);
    stageB_ = src_new(SRC_SINC_MEDIUM_QUALITY, static_cast<int>(chans), &err);
    const size_t inCap = framesFor(maxOutFrames, kLowestRatio) + 16;
    pulled_.resize(inCap * chans);
    in_.resize(inCap * chans);
    mid_.resize((maxOutFrames + 16) * chans);
    out_.resize(maxOutFrames * chans);
}

Resampler::~Resampler() {
    if (stageA_)
        src_delete(stageA_);
    if (stageB_)
        src_delete(stageB_);
}

bool Resampler::fillInput(FrameSource &source, size_t wanted) {
    const size_t cap = in_.size() / chans_;
    wanted = std::max<size_t>(1, std::min(wanted, cap));
    const size_t got = source.pull(pulled_.data(), wanted);
    if (got < wanted)
        sourceEnded_ = true;
    samplesToFloat(pulled_.data(), in_.data(), got * chans_);
    inPos_ = 0;
    inCount_ = got;
    return got > 0;
}

bool Resampler::fillMiddle(FrameSource &source, size_t wanted, double ratioA) {
    const size_t cap = mid_.size() / chans_;
    wanted = std::max<size_t>(1, std::min(wanted, cap));
    midPos_ = 0;
    midCount_ = 0;
    for (int stuck = 0; stuck < 4;) {
        if (inCount_ == 0 && !sourceEnded_)
            fillInput(source, framesFor(wanted, ratioA));
        SRC_DATA d{};
        d.data_in = in_.data() + inPos_ * chans_;
        d.input_frames = static_cast<long>(inCount_);
        d.data_out = mid_.data();
        d.output_frames = static_cast<long>(wanted);
        d.end_of_input = sourceEnded_ ? 1 : 0;
        d.src_ratio = ratioA;
        if (src_process(stageA_, &d) != 0) {
            stageADrained_ = true;
            return false;
        }
        inPos_ += static_cast<size_t>(d.input_frames_used);
        inCount_ -= static_cast<size_t>(d.input_frames_used);
        midCount_ = static_cast<size_t>(d.output_frames_gen);
        if (midCount_ > 0)
            return true;
        if (d.input_frames_used == 0) {
            if (sourceEnded_) {
                stageADrained_ = true;
                return false;
            }
            ++stuck;
        }
    }
    return false;
}

size_t Resampler::produce(FrameSource &source, int16_t *out, size_t frames, double ratio) {
    if (drained_ || !valid())
        return 0;
    frames = std::min(frames, maxOut_);
    if (!stageAEngaged_ && ratio > kStageLimit)
        stageAEngaged_ = true;
    const double ratioA = stageAEngaged_ ? std::max(1.0, ratio / kStageLimit) : 1.0;
    const double ratioB = ratio / ratioA;
    lastRatioA_ = ratioA;

    size_t produced = 0;
    int stuck = 0;
    while (produced < frames) {
        const size_t need = frames - produced;
        const float *in;
        size_t inFrames;
        bool last;
        if (stageAEngaged_) {
            if (midCount_ == 0 && !stageADrained_)
                fillMiddle(source, framesFor(std::min(need, kFillOutputFrames), ratioB), ratioA);
            in = mid_.data() + midPos_ * chans_;
            inFrames = midCount_;
            last = stageADrained_;
        } else {
            if (inCount_ == 0 && !sourceEnded_)
                fillInput(source, framesFor(std::min(need, kFillOutputFrames), ratio));
            in = in_.data() + inPos_ * chans_;
            inFrames = inCount_;
            last = sourceEnded_;
        }
        SRC_DATA d{};
        d.data_in = in;
        d.input_frames = static_cast<long>(inFrames);
        d.data_out = out_.data() + produced * chans_;
        d.output_frames = static_cast<long>(need);
        d.end_of_input = last ? 1 : 0;
        d.src_ratio = ratioB;
        if (src_process(stageB_, &d) != 0) {
            drained_ = true;
            break;
        }
        const size_t used = static_cast<size_t>(d.input_frames_used);
        if (stageAEngaged_) {
            midPos_ += used;
            midCount_ -= used;
        } else {
            inPos_ += used;
            inCount_ -= used;
        }
        produced += static_cast<size_t>(d.output_frames_gen);
        if (d.output_frames_gen == 0 && used == 0) {
            if (last) {
                drained_ = true;
                break;
            }
            if (++stuck > 4)
                break;
        }
    }
    floatToSamples(out_.data(), out, produced * chans_);
    return produced;
}

} // namespace engine

namespace engine {

double Resampler::pendingSourceFrames() const {
    double pending = static_cast<double>(inCount_);
    if (stageAEngaged_)
        pending += static_cast<double>(midCount_) / lastRatioA_;
    return pending;
}

void Resampler::reset() {
    if (stageA_)
        src_reset(stageA_);
    if (stageB_)
        src_reset(stageB_);
    inPos_ = inCount_ = 0;
    midPos_ = midCount_ = 0;
    sourceEnded_ = false;
    stageADrained_ = false;
    drained_ = false;
}

} // namespace engine
