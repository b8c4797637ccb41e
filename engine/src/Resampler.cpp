#include "Resampler.h"

#include "SampleConversion.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace engine {

namespace {
// The lowest ratio the engine asks for: 44100 Hz out of 100000 Hz.
constexpr double kLowestRatio = 0.4;
// Input is read for no more than about this many output frames at a time,
// so that little of what has been through the DSP chain waits in here: after
// a sudden drop of the rate, frames read at the old rate would otherwise play
// on, stretched, for seconds before a DSP change is heard.
constexpr size_t kFillOutputFrames = 256;
// Room for input that a settling converter has still to take while the one in
// use runs ahead of it (at most the latter's delay and queue).
constexpr size_t kInputSlackFrames = 16384;
// Output a converter may hold beyond one block.
constexpr size_t kQueueSlackFrames = 8192;
// Input handed to a converter in one call at most, and the pieces of silence
// that a new converter is run through.
constexpr size_t kMaxChunkFrames = 256;
constexpr double kSlowRatio = 16.0;
// Input kept from before what is being heard: more than any filter's delay.
constexpr size_t kHistoryFrames = 2048;
constexpr int kPrimeChunks = 64;
constexpr unsigned kLog2LargestDft = 12;
constexpr size_t kPrimeInputFrames = 2048;

size_t framesFor(size_t outFrames, double ratio) {
    return static_cast<size_t>(std::ceil(static_cast<double>(outFrames) / ratio)) + 2;
}

// Flat to 91.3 % of the band edge, stopband from 97 %, 28-bit precision.
// Far below the output rate (under about 2.8 kHz, where the band edge is
// under 1.4 kHz) a gentler slope keeps the filter, and so the delay before a
// change is heard, several times shorter: there a delay of 800 frames would
// be seconds long.
struct SoxrDeleter {
    void operator()(soxr_t soxr) const { soxr_delete(soxr); }
};
using SoxrHandle = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

soxr_quality_spec_t qualitySpec(double ratio) {
    soxr_quality_spec_t q = soxr_quality_spec(SOXR_28_BITQ, 0);
    q.passband_end = ratio > kSlowRatio ? 0.8 : 0.913;
    q.stopband_begin = ratio > kSlowRatio ? 1.0 : 0.97;
    return q;
}
} // namespace

// One converter at one fixed ratio, with the output it has made and not yet
// handed out. Made and freed outside the rendering thread.
struct Resampler::Converter {
    Converter(double r, uint32_t chans, size_t queueFrames) : ratio(r), chans(chans) {
        if (ratio != 1.0) {
            const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            const soxr_quality_spec_t q = qualitySpec(ratio);
            soxr_runtime_spec_t rt = soxr_runtime_spec(1);
            rt.log2_large_dft_size = kLog2LargestDft; // keeps its bursts of output small
            soxr_error_t error = nullptr;
            soxr.reset(soxr_create(1.0, ratio, chans, &error, &io, &q, &rt));
            if (error) {
                soxr.reset();
                return;
            }
        }
        queue.resize(queueFrames * chans);
        prime();
        // libsoxr fails only for want of memory; one that failed while
        // being primed is no use.
        ok = !finished;
    }

    // libsoxr sets up its buffers at its first calls and grows them to what
    // the traffic needs: running silence through it here, on the thread that
    // makes it, does that before the rendering thread gets it. The silence
    // counts as input before the converter's start; its output is dropped.
    void prime() {
        if (!soxr)
            return;
        const size_t chunk = chunkFrames();
        // Not quite silence: a signal far below the 16-bit floor takes the
        // same ways through libsoxr as sound does.
        std::vector<float> silence(chunk * chans);
        uint32_t seed = 1;
        for (float &v : silence) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<float>(static_cast<int32_t>(seed)) * 1e-16f;
        }
        // Pieces of the one size the rendering thread hands over, until well
        // past the filter's delay.
        size_t fed = 0;
        for (int i = 0; (i < kPrimeChunks || fed < kPrimeInputFrames) && !finished; ++i) {
            process(silence.data(), chunk);
            fed += chunk;
            pop(queued);
        }
        primed = consumed;
        consumed = 0;
    }

    // Input frames handed over in one call, always the same number (libsoxr
    // keeps its buffers at the size that traffic needs): few enough that the
    // output fits the queue, so that it never keeps a growing backlog.
    size_t chunkFrames() const {
        const double fit = static_cast<double>(queue.size() / chans) * 0.25 / ratio;
        return std::max<size_t>(1, std::min<size_t>(kMaxChunkFrames, static_cast<size_t>(fit)));
    }

    // Input time (in input frames) of the first frame in the queue.
    double headTime() const {
        return static_cast<double>(start) - static_cast<double>(primed) + static_cast<double>(delivered) / ratio;
    }
    size_t room() const { return queue.size() / chans - queuePos - queued; }
    const float *head() const { return queue.data() + queuePos * chans; }
    void pop(size_t n) {
        queuePos += n;
        queued -= n;
        delivered += n;
        if (queued == 0)
            queuePos = 0;
    }

    // Converts input frames (nullptr: the input has ended, flush); returns
    // whether anything moved.
    bool process(const float *in, size_t frames, bool partialOk = false) {
        if (finished)
            return false;
        if (queuePos > 0 && room() < queue.size() / chans / 2) {
            std::memmove(queue.data(), queue.data() + queuePos * chans, queued * chans * sizeof(float));
            queuePos = 0;
        }
        float *dst = queue.data() + (queuePos + queued) * chans;
        const size_t space = room();
        // libsoxr is only asked for output with the queue empty: asked for
        // less than it has ready, it would grow its own buffers.
        if (soxr && queued > 0)
            return false;
        if (soxr && in) {
            if (frames < chunkFrames() && !partialOk)
                return false; // waits for a whole piece
            frames = std::min(frames, chunkFrames());
        }
        size_t used = 0, made = 0;
        if (!soxr) {
            if (in) {
                used = made = std::min(frames, space);
                std::memcpy(dst, in, made * chans * sizeof(float));
            }
        } else if (soxr_process(soxr.get(), in, in ? frames : 0, &used, dst, space, &made) !=
                   nullptr) {
            finished = true;
            return false;
        }
        if (!in && made == 0)
            finished = true;
        consumed += used;
        queued += made;
        return used > 0 || made > 0;
    }

    // True when it cannot go on without more input than there is.
    bool wantsInput(uint64_t inEnd) const {
        return !finished && inEnd - consumed < (soxr ? chunkFrames() : 1);
    }

    // Input frames of filter delay: outputs for input times closer than this
    // to the start still feel the silence before it.
    double settleFrames() const { return soxr ? soxr_delay(soxr.get()) / ratio + 16.0 : 0.0; }

    const double ratio;
    const uint32_t chans;
    float inputRate = 0.0f; // as setRatio was told, for TakeOver
    SoxrHandle soxr;
    bool ok = false;
    uint64_t start = 0;     // absolute input frame it began with
    uint64_t consumed = 0;  // absolute input frames taken
    uint64_t delivered = 0; // output frames handed out or dropped, priming included
    uint64_t primed = 0;    // frames of silence run through before the start
    bool finished = false;  // flushed to the end
    std::vector<float> queue;
    size_t queuePos = 0, queued = 0;
};

Resampler::Resampler(uint32_t chans, size_t maxOutFrames, double ratio)
    : chans_(chans), maxOut_(maxOutFrames), requested_(ratio) {
    const size_t inCap = framesFor(maxOutFrames, kLowestRatio) + 16 + kInputSlackFrames;
    pulled_.resize(inCap * chans);
    in_.resize(inCap * chans);
    out_.resize(maxOutFrames * chans);
    staged_.resize(std::min(maxOutFrames, kQuantumFrames) * chans);
    cur_ = new Converter(ratio, chans, maxOutFrames + kQueueSlackFrames);
    valid_ = cur_->ok;
}

Resampler::~Resampler() {
    delete cur_;
    delete next_;
    delete retiring_;
    delete pending_.exchange(nullptr);
    for (auto &slot : retired_)
        delete slot.exchange(nullptr);
}

bool Resampler::setRatio(double ratio, float inputRate) {
    collectRetired();
    if (ratio == requested_)
        return true;
    auto *c = new Converter(ratio, chans_, maxOut_ + kQueueSlackFrames);
    if (!c->ok) {
        delete c;
        return false;
    }
    c->inputRate = inputRate;
    // A converter made for a rate that the rendering thread never took up is
    // simply replaced.
    delete pending_.exchange(c, std::memory_order_acq_rel);
    requested_ = ratio;
    return true;
}

void Resampler::collectRetired() {
    for (auto &slot : retired_)
        delete slot.exchange(nullptr, std::memory_order_acquire);
}

void Resampler::retire(Converter *c) {
    for (auto &slot : retired_) {
        Converter *empty = nullptr;
        if (slot.compare_exchange_strong(empty, c, std::memory_order_release))
            return;
    }
    retiring_ = c; // every slot full: handed back later
}

void Resampler::takePending() {
    if (retiring_) {
        Converter *c = retiring_;
        retiring_ = nullptr;
        retire(c);
        if (retiring_)
            return;
    }
    if (next_ || pending_.load(std::memory_order_relaxed) == nullptr)
        return;
    Converter *c = pending_.exchange(nullptr, std::memory_order_acq_rel);
    if (!c)
        return;
    noteTakeOver(c);
    if (!started_) {
        // Nothing converted yet: no need to fade.
        retire(cur_);
        cur_ = c;
        return;
    }
    // It starts on the input a filter's length before what is being heard
    // (kept for this), so that its output for that moment is whole at once.
    const double from = std::floor(cur_->headTime() - c->settleFrames());
    c->start = c->consumed =
        std::min(cur_->consumed, std::max(inBase_, from > 0 ? static_cast<uint64_t>(from) : uint64_t{0}));
    next_ = c;
    fading_ = false;
    fadePos_ = 0;
}

// Moves input through the converters; reads more when the one in use has
// taken all there is. False when nothing could move.
bool Resampler::feed(FrameSource &source, size_t wanted, bool ahead) {
    const uint64_t inEnd = inBase_ + inCount_;
    bool moved = false;
    for (Converter *c : {cur_, next_}) {
        if (c && c->consumed < inEnd)
            moved |= c->process(in_.data() + (c->consumed - inBase_) * chans_,
                                static_cast<size_t>(inEnd - c->consumed));
    }
    if (moved)
        return true;
    // More input when the converter in use has taken all it can, or when a
    // settling one must run ahead of it by its longer delay.
    const bool nextWants = next_ && next_->wantsInput(inEnd);
    if (ahead ? !nextWants : !(cur_->wantsInput(inEnd) || (fading_ && nextWants)))
        return false;
    if (sourceEnded_) {
        for (Converter *c : {cur_, next_}) {
            if (!c)
                continue;
            if (c->consumed < inEnd)
                moved |= c->process(in_.data() + (c->consumed - inBase_) * chans_,
                                    static_cast<size_t>(inEnd - c->consumed), true);
            else
                moved |= c->process(nullptr, 0);
        }
        return moved;
    }
    // Drop what every converter has taken, then read at the end.
    uint64_t keepFrom = cur_->consumed;
    if (next_)
        keepFrom = std::min(keepFrom, next_->consumed);
    // What has just been heard stays, for a converter that may start on it.
    const double heard = cur_->headTime() - static_cast<double>(kHistoryFrames);
    if (heard < static_cast<double>(keepFrom))
        keepFrom = std::max(inBase_, heard > 0 ? static_cast<uint64_t>(heard) : uint64_t{0});
    const size_t drop = static_cast<size_t>(keepFrom - inBase_);
    if (drop > 0) {
        std::memmove(in_.data(), in_.data() + drop * chans_, (inCount_ - drop) * chans_ * sizeof(float));
        inBase_ += drop;
        inCount_ -= drop;
    }
    const size_t cap = in_.size() / chans_;
    if (inCount_ == cap && next_ && !fading_) {
        // The settling converter fell too far behind: it starts again here.
        retire(next_);
        next_ = nullptr;
        return feed(source, wanted, false);
    }
    if (inCount_ == cap)
        return false;
    // Reading ahead for a settling converter takes only what it needs.
    size_t want = cur_->wantsInput(inBase_ + inCount_)
                      ? std::max(framesFor(std::min(wanted, kFillOutputFrames), cur_->ratio),
                                 cur_->soxr ? cur_->chunkFrames() : 1)
                      : 1;
    if (next_ && next_->soxr)
        want = std::max(want, next_->chunkFrames());
    want = std::max<size_t>(1, std::min(want, cap - inCount_));
    const size_t got = source.pull(pulled_.data(), want);
    if (got < want)
        sourceEnded_ = true;
    samplesToFloat(pulled_.data(), in_.data() + inCount_ * chans_, got * chans_);
    inCount_ += got;
    started_ = true;
    return got > 0 || sourceEnded_;
}

// Lines the settling converter up on the one in use; true once the crossfade
// may run.
bool Resampler::startFadeIfReady() {
    if (!next_)
        return false;
    if (fading_)
        return true;
    const double settled = static_cast<double>(next_->start) + next_->settleFrames();
    double now = cur_->headTime();
    // A converter far below the output rate makes hundreds of frames for each
    // input frame and cannot catch up with a fast one in use: once settled it
    // takes over from where it is, a short skip in the sound under the fade.
    if (next_->ratio > kSlowRatio && now > settled && next_->queued > 0 && next_->headTime() >= settled)
        now = std::min(now, next_->headTime());
    // Drop what the new converter made for input times already played.
    while (next_->queued > 0 && next_->headTime() + 0.5 / next_->ratio < now) {
        const double behind = (now - next_->headTime()) * next_->ratio;
        next_->pop(std::min(next_->queued, std::max<size_t>(1, static_cast<size_t>(behind))));
    }
    if (next_->queued == 0 || now < settled)
        return false;
    fading_ = true;
    fadePos_ = 0;
    return true;
}

void Resampler::noteTakeOver(const Converter *c) {
    if (takeOverCount_ < kMaxTakeOvers)
        takeOvers_[takeOverCount_++] = TakeOver{made_, c->inputRate};
}

size_t Resampler::takeOvers(TakeOver *into, size_t most) {
    const size_t n = std::min(most, takeOverCount_);
    std::copy(takeOvers_, takeOvers_ + n, into);
    takeOverCount_ = 0;
    return n;
}

size_t Resampler::produce(FrameSource &source, int16_t *out, size_t frames) {
    if (!valid_)
        return 0;
    frames = std::min(frames, maxOut_);
    size_t done = 0;
    const size_t quantum = staged_.size() / chans_;
    while (done < frames) {
        if (stagedCount_ == 0) {
            if (flushed_)
                break;
            // A pending converter takes over only here, at a quantum's start.
            takePending();
            stagedPos_ = 0;
            stagedCount_ = produceQuantum(source, staged_.data(), quantum);
            made_ += stagedCount_;
            if (stagedCount_ == 0)
                break;
        }
        const size_t n = std::min(frames - done, stagedCount_);
        std::memcpy(out + done * chans_, staged_.data() + stagedPos_ * chans_,
                    n * chans_ * sizeof(int16_t));
        done += n;
        stagedPos_ += n;
        stagedCount_ -= n;
    }
    return done;
}

// One quantum: the converters as they were before quanta, asked for frames.
size_t Resampler::produceQuantum(FrameSource &source, int16_t *out, size_t frames) {
    size_t produced = 0;
    int stuck = 0;
    while (produced < frames) {
        // Output for times before the start is the priming silence.
        while (cur_->queued > 0 && cur_->headTime() + 0.5 / cur_->ratio < static_cast<double>(cur_->start)) {
            const double behind = (static_cast<double>(cur_->start) - cur_->headTime()) * cur_->ratio;
            cur_->pop(std::min(cur_->queued, std::max<size_t>(1, static_cast<size_t>(behind))));
        }
        // A settling converter with a longer delay than the one in use reads
        // ahead until its output reaches what is being played.
        for (int i = 0; i < 64 && next_ && !startFadeIfReady() && next_->queued == 0; ++i)
            if (!feed(source, kFillOutputFrames, true))
                break;
        if (cur_->queued == 0 && cur_->finished) {
            if (next_ && fading_) { // the end came during a crossfade: keep the new one
                retire(cur_);
                cur_ = next_;
                next_ = nullptr;
                fading_ = false;
                continue;
            }
            flushed_ = true;
            break;
        }
        size_t n = std::min(frames - produced, cur_->queued);
        if (fading_)
            n = std::min({n, next_->queued, kFadeFrames - fadePos_});
        if (n == 0) {
            if (!feed(source, frames - produced, false) && ++stuck > 8)
                break;
            continue;
        }
        stuck = 0;
        float *dst = out_.data() + produced * chans_;
        if (fading_) {
            const float *a = cur_->head();
            const float *b = next_->head();
            for (size_t f = 0; f < n; ++f) {
                const double g =
                    0.5 - 0.5 * std::cos(M_PI * (static_cast<double>(fadePos_ + f) + 0.5) / kFadeFrames);
                for (uint32_t c = 0; c < chans_; ++c)
                    dst[f * chans_ + c] = static_cast<float>(a[f * chans_ + c] * (1.0 - g) + b[f * chans_ + c] * g);
            }
            next_->pop(n);
            fadePos_ += n;
        } else {
            std::memcpy(dst, cur_->head(), n * chans_ * sizeof(float));
        }
        cur_->pop(n);
        produced += n;
        if (fading_ && fadePos_ == kFadeFrames) {
            retire(cur_);
            cur_ = next_;
            next_ = nullptr;
            fading_ = false;
            // Far below the output rate, input read ahead at the old rate would
            // take many seconds to play: it is skipped, and what is read next
            // (through the DSP chain) is heard after the new filter's delay.
            if (cur_->ratio > kSlowRatio && cur_->consumed < inBase_ + inCount_)
                inCount_ = static_cast<size_t>(cur_->consumed - inBase_);
        }
    }
    floatToSamples(out_.data(), out, produced * chans_);
    return produced;
}

} // namespace engine

namespace engine {

double Resampler::pendingSourceFrames() const {
    // Read from the source, not yet out: up to the input instant of the next
    // frame the converter in use hands out.
    if (!cur_)
        return 0.0;
    // Frames made and not yet handed out count as not yet out.
    const double pending = static_cast<double>(inBase_ + inCount_) - cur_->headTime() +
                           static_cast<double>(stagedCount_) / cur_->ratio;
    return pending > 0.0 ? pending : 0.0;
}

void Resampler::reset() {
    // The rendering thread is kept off the channel meanwhile, so everything
    // may be replaced here: the converters start afresh at the last rate asked
    // for (a converter made for it and not yet taken up serves as it is).
    collectRetired();
    Converter *fresh = pending_.exchange(nullptr, std::memory_order_acq_rel);
    if (!fresh) {
        std::unique_ptr<Converter> made(
            new Converter(requested_, chans_, maxOut_ + kQueueSlackFrames));
        if (!made->ok) // libsoxr could not get the memory
            throw std::bad_alloc();
        fresh = made.release();
    }
    delete next_;
    next_ = nullptr;
    delete retiring_;
    retiring_ = nullptr;
    delete cur_;
    cur_ = fresh;
    inBase_ = 0;
    inCount_ = 0;
    sourceEnded_ = false;
    started_ = false;
    fading_ = false;
    fadePos_ = 0;
    flushed_ = false;
    stagedPos_ = 0;
    stagedCount_ = 0;
    made_ = 0;
    takeOverCount_ = 0;
}

} // namespace engine
