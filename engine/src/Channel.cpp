/*
 * Renders one channel: render() takes decoded frames either straight from pull() or through the
 * resampler, and pull() runs the DSP chain on each block it reads. Along the way it reports
 * blocks, rate take-overs, seeks, volume changes and delivered output to the journal procedure.
 * The play state is an atomic shared with the window thread and is changed by compare-exchange, so
 * an Ended set by the renderer is never overwritten. seekTo(), called with the renderer excluded,
 * resets the resampler, moves the decoder and opens a new journal segment whose seek is told at
 * the next render. renderAt() records in the played history which source frames went out at which
 * device frames.
 */
#include "Channel.h"

#include <algorithm>
#include <cmath>

namespace engine {

// The resampler's ratio starts as output rate over the channel's own rate (44100 / 22050 gives 2
// output frames per source frame). The history, the decoded position and the segment start all
// begin at the decoder's first position.
Channel::Channel(ChannelHandle handle, ChannelKind kind, uint32_t openFlags,
                 std::unique_ptr<Decoder> decoder)
    : handle_(handle), kind_(kind), openFlags_(openFlags), decoder_(std::move(decoder)),
      rate_(decoder_->sampleRate()), chans_(decoder_->channelCount()), length_(decoder_->length()),
      resampler_(chans_, kOutputFormat.maxChannelBlockFrames,
                 static_cast<double>(kOutputFormat.rate) / rate_),
      history_(decoder_->position()), decodedPosition_(decoder_->position()),
      segmentFrame_(decoder_->position()) {}

Channel::~Channel() = default;

bool Channel::setPlaybackRate(float hz) {
    // The ratio is output rate over the requested rate, so 88200 Hz gives 0.5. The rate is stored
    // only after the resampler accepts it, so a refused rate keeps the previous one.
    if (!resampler_.setRatio(kOutputFormat.rate / static_cast<double>(hz), hz))
        return false;
    playbackRate_.store(hz);
    return true;
}

bool Channel::start() {
    int current = state_.load();
    // A failed weak exchange reloads current, so a state changed meanwhile (such as Ended) is
    // checked again rather than overwritten.
    for (;;) {
        if (current == Playing)
            return true;
        if (current == Ended)
            return false;
        if (state_.compare_exchange_weak(current, Playing))
            return true;
    }
}

Channel::State Channel::pause() {
    int expected = Playing;
    // On failure expected receives the actual state, so the result is always the state before the
    // call.
    state_.compare_exchange_strong(expected, Paused);
    return static_cast<State>(expected);
}

Channel::State Channel::stop() {
    int current = state_.load();
    // The loop body is empty: each failed exchange refreshes current, and the loop stops on
    // success or once the state is neither Playing nor Paused.
    while ((current == Playing || current == Paused) && !state_.compare_exchange_weak(current, Idle)) {
    }
    return static_cast<State>(current);
}

void Channel::undoStop(State before) {
    int idle = Idle;
    // The state is restored only if it is still Idle, so a change made since stop() is kept.
    state_.compare_exchange_strong(idle, before);
}

size_t Channel::pull(int16_t *out, size_t maxFrames) {
    size_t got = 0;
    // A read of 0 frames marks the decoder ended, and later pulls return 0 until a seek clears
    // that mark.
    while (got < maxFrames && !decoderEnded_) {
        const size_t n = decoder_->read(out + got * chans_, maxFrames - got);
        if (n == 0)
            decoderEnded_ = true;
        got += n;
        const uint64_t position = decoder_->position();
        // A looping module went back to the start of its pass: that pass
        // has ended.
        if (position < decodedPosition_ && kind_.source == ChannelSource::Module)
            syncs_.fire(handle_, SyncEvent::End, 0);
        decodedPosition_ = position;
    }
    if (got > 0) {
        // The list is loaded once, so the journal names exactly the procedures that then run.
        // tellBlock reads segmentFrame_ before it advances, which makes that value the block's
        // first source frame.
        const DspChain::List *list = dsps_.load();
        if (journalProc_)
            tellBlock(list, got);
        segmentFrame_ += got;
        DspChain::run(list, handle_, out, static_cast<uint32_t>(got * chans_ * sizeof(int16_t)));
    }
    return got;
}

void Channel::setJournal(JournalProcedure *proc, void *user) {
    journalProc_ = proc;
    journalUser_ = user;
    chainKnown_ = false;
    toldVolume_ = 1.0f;
}

void Channel::tellBlock(const DspChain::List *list, size_t frames) {
    // The chain counts as changed when this segment has not yet reported one, when the count
    // differs, or when any handle differs at its place. The copies are refreshed only on a change.
    const size_t count = list ? std::min<size_t>(list->size(), kJournalMaxDsps) : 0;
    bool changed = !chainKnown_ || count != chainCount_;
    for (size_t i = 0; i < count && !changed; ++i)
        changed = (*list)[i].handle != chainHandles_[i];
    if (changed) {
        for (size_t i = 0; i < count; ++i) {
            chainHandles_[i] = (*list)[i].handle;
            chainUsers_[i] = (*list)[i].user;
        }
        chainCount_ = static_cast<uint32_t>(count);
        chainKnown_ = true;
    }
    JournalEvent e{};
    e.kind = static_cast<uint32_t>(JournalKind::Block);
    e.frames = static_cast<uint32_t>(frames);
    e.sourceFrame = segmentFrame_;
    e.output = segmentOutput_;
    e.dspChanged = changed ? 1u : 0u;
    e.dspCount = chainCount_;
    e.dspUsers = chainUsers_;
    e.dspHandles = chainHandles_;
    tell(e);
}

void Channel::tellTakeOvers() {
    Resampler::TakeOver taken[Resampler::kMaxTakeOvers];
    const size_t n = resampler_.takeOvers(taken, Resampler::kMaxTakeOvers);
    if (!journalProc_)
        return;
    for (size_t i = 0; i < n; ++i) {
        JournalEvent e{};
        e.kind = static_cast<uint32_t>(JournalKind::Rate);
        e.output = resamplerBase_ + taken[i].output;
        e.rate = taken[i].inputRate;
        tell(e);
    }
}

uint64_t Channel::renderedPosition() const {
    if (!resampling_)
        return decodedPosition_;
    // Source frames still held in the resampler are subtracted, rounded to nearest: 1000 decoded
    // with 2.6 pending gives 997, and the result never goes below 0.
    const double pending = std::floor(resampler_.pendingSourceFrames() + 0.5);
    const auto held = static_cast<uint64_t>(pending);
    return held < decodedPosition_ ? decodedPosition_ - held : 0;
}

size_t Channel::render(int16_t *out, size_t frames, float volume) {
    if (frames > kOutputFormat.maxChannelBlockFrames)
        frames = kOutputFormat.maxChannelBlockFrames;
    if (seekToTell_ && journalProc_)
        tell(seekEvent_);
    // The flag is cleared even without a journal, so a journal set later never hears a stale seek.
    seekToTell_ = false;
    if (journalProc_ && volume != toldVolume_) {
        JournalEvent e{};
        e.kind = static_cast<uint32_t>(JournalKind::Volume);
        e.output = segmentOutput_;
        e.volume = volume;
        tell(e);
        toldVolume_ = volume;
    }
    const float playbackRate = playbackRate_.load(std::memory_order_relaxed);
    size_t done;
    bool ended;
    // When no rate was ever set, frames go straight out if the channel already runs at the output
    // rate or if it is decoding. A short block then means the end.
    if (playbackRate == 0.0f && (rate_ == kOutputFormat.rate || isDecoding())) {
        // Untouched: the decoded frames go out as they are, bit for bit.
        done = pull(out, frames);
        ended = done < frames;
    } else {
        if (!resampling_)
            resamplerBase_ = segmentOutput_;
        resampling_ = true;
        done = resampler_.produce(*this, out, frames);
        ended = resampler_.drained();
        tellTakeOvers();
    }
    segmentOutput_ += done;
    if (journalProc_ && done > 0) {
        JournalEvent e{};
        e.kind = static_cast<uint32_t>(JournalKind::Output);
        e.frames = static_cast<uint32_t>(done);
        e.output = segmentOutput_;
        tell(e);
    }
    // The exchange fires the end sync only on the transition into Ended, once per end.
    if (ended && state_.exchange(Ended) != Ended)
        syncs_.fire(handle_, SyncEvent::End, 0);
    return done;
}

size_t Channel::renderAt(int16_t *out, size_t frames, uint64_t deviceFrame, float volume) {
    const uint64_t before = renderedPosition();
    const size_t done = render(out, frames, volume);
    // The positions before and after the render bracket the device frames deviceFrame ..
    // deviceFrame + done in the history.
    history_.add(deviceFrame, deviceFrame + done, before, renderedPosition());
    return done;
}

bool Channel::seekTo(uint64_t frame, uint64_t nextDevice) {
    resampler_.reset(); // first: the one step that may fail
    resampling_ = false;
    const bool ok = decoder_->seek(frame);
    decoderEnded_ = !ok;
    // After a failed seek, the position is taken as the frame asked for and the decoder counts as
    // ended, so the next render ends the channel.
    decodedPosition_ = ok ? decoder_->position() : frame;
    // A new segment. Seeks with nothing rendered between them are told as one.
    if (!seekToTell_) {
        // Coalesced seeks keep the first seek's output count, while the target and source frame
        // are updated to the last seek.
        seekEvent_ = JournalEvent{};
        seekEvent_.kind = static_cast<uint32_t>(JournalKind::Seek);
        seekEvent_.output = segmentOutput_;
    }
    seekEvent_.target = frame;
    seekEvent_.sourceFrame = decodedPosition_;
    seekEvent_.rate = playbackRate_.load(std::memory_order_relaxed);
    seekToTell_ = true;
    segmentFrame_ = decodedPosition_;
    segmentOutput_ = 0;
    resamplerBase_ = 0;
    chainKnown_ = false;
    // A playing channel's frames still queued for the listener keep their
    // place; a channel that does not play is heard at the new position now.
    if (state() == Playing)
        history_.jump(nextDevice, decodedPosition_);
    else
        history_.reset(decodedPosition_);
    // Only a successful seek takes an Ended channel back to Idle.
    if (ok) {
        int ended = Ended;
        state_.compare_exchange_strong(ended, Idle);
    }
    return ok;
}

} // namespace engine
