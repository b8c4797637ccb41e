// Converts a channel's frames from its playback rate to the output rate with
// libsamplerate (sinc, medium quality). The ratio may change from call to
// call; libsamplerate glides from the old ratio to the new one across the
// block, so a moving rate makes no clicks.
//
// libsamplerate accepts ratios up to 256 only; playing 100 Hz at 44100 Hz is
// 441. Above kStageLimit a second stage runs in front, taking the part of the
// ratio beyond the limit. Once engaged it stays (at ratio 1 when not needed),
// so the signal path never jumps.
//
// Everything is allocated in the constructor; produce() allocates nothing.
#pragma once

#include "FrameSource.h"

#include <cstddef>
#include <cstdint>
#include <vector>

typedef struct SRC_STATE_tag SRC_STATE;

namespace engine {

class Resampler {
public:
    static constexpr double kStageLimit = 128.0;

    // maxOutFrames: the largest block produce() is asked for.
    Resampler(uint32_t chans, size_t maxOutFrames);
    ~Resampler();
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    bool valid() const { return stageA_ && stageB_; }
    // True once the source has ended and the last frame has been delivered.
    bool drained() const { return drained_; }

    // Writes up to frames output frames, converting at ratio = output rate /
    // input rate. Returns fewer only when the source has ended and everything
    // has been flushed.
    size_t produce(FrameSource &source, int16_t *out, size_t frames, double ratio);

    // Source frames taken in but not yet turned into output (about; what the
    // converter holds inside its filter is not counted).
    double pendingSourceFrames() const;

    // Forgets everything taken in and the end: the next produce() starts
    // afresh from the source, as after a seek.
    void reset();

private:
    bool fillInput(FrameSource &source, size_t wanted);
    bool fillMiddle(FrameSource &source, size_t wanted, double ratioA);

    uint32_t chans_;
    size_t maxOut_;
    SRC_STATE *stageA_ = nullptr;
    SRC_STATE *stageB_ = nullptr;
    bool stageAEngaged_ = false;

    std::vector<int16_t> pulled_;
    std::vector<float> in_;  // source frames as floats
    size_t inPos_ = 0, inCount_ = 0;
    bool sourceEnded_ = false;
    std::vector<float> mid_; // output of the front stage
    size_t midPos_ = 0, midCount_ = 0;
    bool stageADrained_ = false;
    std::vector<float> out_;
    bool drained_ = false;
    double lastRatioA_ = 1.0;
};

} // namespace engine
