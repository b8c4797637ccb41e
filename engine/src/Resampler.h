// Converts a channel's frames from its playback rate to the output rate with
// libsoxr, at a steady rate through one fixed-ratio converter of very high
// quality: flat (within 0.01 dB) to 91 % of the band edge, more than 150 dB
// down from 97 % on, so images and aliases stay far below the 16-bit floor.
//
// A new rate gets a converter of its own, made (and run through a little
// near-silence, so that libsoxr sets up its buffers) on the thread that sets
// the rate, and handed over through an atomic slot. The rendering thread
// starts it on the input a filter's length before what is being heard (kept
// for this), and once its output reaches that moment crossfades from the old
// converter to it over kFadeFrames output frames, both lined up on the same
// input instant: the pitch moves without a click, and a moving slider gives a
// chain of short crossfades. Used converters go back through atomic slots to
// be freed by the setting thread. A rate that equals the output rate gets no
// filter at all: the frames then pass unchanged, bit for bit. Far below the
// output rate (ratio above 16) a gentler filter keeps the delay short, and
// input read ahead at the old rate is skipped when the slow one takes over.
//
// The converters run in quanta of kQuantumFrames output frames, which
// produce() hands out from a staging buffer whatever the sizes it is asked
// for: the frames read from the source, where a new converter takes over
// (only at the start of a quantum) and so every output frame depend only on
// the source and on the quantum before which each rate was set, never on how
// the output was requested. A replay that asks for the same output frames
// and sets each rate before the same quantum gets the same frames.
//
// Everything the rendering thread touches is allocated beforehand; produce()
// allocates and frees nothing of its own and never waits. Known gap: at
// ratios above about 30 (rates below about 1500 Hz) libsoxr still grows its
// own buffers in the first blocks after a change.
#pragma once

#include "FrameSource.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

class Resampler {
public:
    // Output frames over which one converter hands over to the next (about 12 ms).
    static constexpr size_t kFadeFrames = 512;
    // Output frames made at a time (at most maxOutFrames).
    static constexpr size_t kQuantumFrames = 256;

    // A converter taking over: the first output frame it has a part in
    // (counted from the start or the last reset) and the input rate it was
    // set for (what setRatio was told).
    struct TakeOver {
        uint64_t output;
        float inputRate;
    };

    // maxOutFrames: the largest block produce() is asked for. ratio: output
    // rate / input rate to start with.
    Resampler(uint32_t chans, size_t maxOutFrames, double ratio);
    ~Resampler();
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    bool valid() const { return valid_; }
    // True once the source has ended and the last frame has been delivered.
    bool drained() const { return flushed_ && stagedCount_ == 0; }

    // Any thread but the rendering one, one at a time: from now on convert at
    // this ratio (0.4 .. 441). Makes the converter here; the rendering thread
    // takes it up at its next block. Frees converters the rendering thread has
    // finished with. False when no converter could be made.
    // inputRate: what the ratio was made from, only to be told back in a
    // TakeOver.
    bool setRatio(double ratio, float inputRate = 0.0f);

    // Rendering thread: the take-overs since the last call (at most
    // kMaxTakeOvers are kept; more in one produce() call than that are not
    // expected, since a converter takes over only after the last fade ended).
    static constexpr size_t kMaxTakeOvers = 8;
    size_t takeOvers(TakeOver *into, size_t most);

    // Rendering thread: writes up to frames output frames. Returns fewer only
    // when the source has ended and everything has been flushed.
    size_t produce(FrameSource &source, int16_t *out, size_t frames);

    struct Converter;

    // Source frames taken in but not yet turned into output (about; what the
    // converter holds inside its filter is not counted).
    double pendingSourceFrames() const;

    // Forgets everything taken in and the end: the next produce() starts
    // afresh from the source, as after a seek. Throws std::bad_alloc (and
    // changes nothing) when no converter can be made.
    void reset();

private:
    size_t produceQuantum(FrameSource &source, int16_t *out, size_t frames);
    void noteTakeOver(const Converter *c);
    bool feed(FrameSource &source, size_t wanted, bool ahead);
    void takePending();
    void retire(Converter *c);
    void collectRetired();
    bool startFadeIfReady();

    uint32_t chans_;
    size_t maxOut_;
    bool valid_ = false;

    // Input frames as floats, shared by the converters: absolute frame
    // numbers [inBase_, inBase_ + inCount_).
    std::vector<int16_t> pulled_;
    std::vector<float> in_;
    uint64_t inBase_ = 0;
    size_t inCount_ = 0;
    bool sourceEnded_ = false;

    Converter *cur_ = nullptr;  // in use
    Converter *next_ = nullptr; // settling, then fading in
    size_t fadePos_ = 0;        // frames of the crossfade done (next_ fading in when > 0)
    bool fading_ = false;
    bool started_ = false;      // output has been produced
    Converter *retiring_ = nullptr; // waits for a free slot below

    double requested_; // the last ratio asked for (setting thread)
    std::atomic<Converter *> pending_{nullptr};
    static constexpr int kRetiredSlots = 4;
    std::atomic<Converter *> retired_[kRetiredSlots] = {};

    std::vector<float> out_;
    bool flushed_ = false; // the source has ended and every quantum is made

    // The last quantum made and not yet handed out, and the output made so far.
    std::vector<int16_t> staged_;
    size_t stagedPos_ = 0;
    size_t stagedCount_ = 0;
    uint64_t made_ = 0;
    TakeOver takeOvers_[kMaxTakeOvers] = {};
    size_t takeOverCount_ = 0;
};

} // namespace engine
