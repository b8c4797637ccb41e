// One channel: a decoder, its DSP chain and its way to the output rate.
//
// The thread that renders the channel (the engine's output thread for a
// playing channel, the caller of BASS_ChannelGetData for a decoding one) calls
// render(); the window thread changes the DSP chain, the rate and the play
// state through atomics. Every buffer is allocated in the constructor.
//
// Seeking moves the decoder, which only its renderer may touch: the window
// thread marks the channel as seeking (the output thread then skips it),
// waits until no block that may be rendering it is still running, seeks
// and clears the mark (see EngineApi.cpp). A decoding channel's reader lock
// does the same for BASS_ChannelGetData.
#pragma once

#include "ChannelKind.h"
#include "DspChain.h"
#include "FrameSource.h"
#include "OutputFormat.h"
#include "PlayedHistory.h"
#include "Procedures.h"
#include "Resampler.h"
#include "SyncList.h"

#include "Decoder.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {

class Channel : private FrameSource {
public:
    // openFlags: what the caller opened it with, kept only to be reported
    // back; the channel itself goes by kind.
    Channel(ChannelHandle handle, ChannelKind kind, uint32_t openFlags,
            std::unique_ptr<Decoder> decoder);
    ~Channel() override;

    bool valid() const { return resampler_.valid(); }

    ChannelHandle handle() const { return handle_; }
    ChannelKind kind() const { return kind_; }
    uint32_t openFlags() const { return openFlags_; }
    bool isDecoding() const { return kind_.use == ChannelUse::Decoding; }
    uint32_t rate() const { return rate_; }
    uint32_t chans() const { return chans_; }
    uint32_t frameBytes() const { return chans_ * static_cast<uint32_t>(sizeof(int16_t)); }

    DspChain &dsps() { return dsps_; }
    SyncList &syncs() { return syncs_; }

    // The playback rate set by the attribute (window thread). False (and the
    // rate as it was) when the resampler cannot convert from it.
    bool setPlaybackRate(float hz);

    // Play state, shared by the window thread and the rendering thread.
    // Idle: never started, or stopped.
    enum State { Idle, Playing, Paused, Ended };
    State state() const { return static_cast<State>(state_.load()); }
    // Idle or Paused -> Playing. False (and no change) when the channel has ended.
    bool start();
    // Playing -> Paused; the state before the call.
    State pause();
    // Playing or Paused -> Idle; the state before the call.
    State stop();
    // Idle -> before (what stop() returned): a restart that could not be
    // made leaves the channel as it was.
    void undoStop(State before);

    // Output thread: skip the channel while the window thread seeks it.
    bool seeking() const { return seeking_.load(std::memory_order_seq_cst); }
    void setSeeking(bool on) { seeking_.store(on, std::memory_order_seq_cst); }

    // Writes up to frames frames (at most kOutputFormat.maxChannelBlockFrames)
    // at the channel's output rate (the output format's, unless it plays at
    // its own rate untouched) with chans() samples each.
    // Fewer only at the end; the state then becomes Ended and the end syncs
    // run (once per end). volume: the output volume the mix scales these
    // frames by (the journal hears of a new one at its first frame).
    size_t render(int16_t *out, size_t frames, float volume = 1.0f);
    // The same for a playing channel whose first frame goes out as output
    // frame deviceFrame: also notes which source frames were played there.
    size_t renderAt(int16_t *out, size_t frames, uint64_t deviceFrame, float volume);

    // Renderer (or with the renderer excluded): the source frame that the
    // next rendered output frame comes from.
    uint64_t renderedPosition() const;
    // Any thread: the source frame being heard once output frame
    // heardDevice is.
    uint64_t heardPosition(uint64_t heardDevice) const { return history_.sourceAt(heardDevice); }
    // Any thread: once this output frame has been heard, everything the
    // channel has handed out so far has been heard.
    uint64_t heardInFullAt() const { return history_.heardInFullAt(); }

    // In source frames; Decoder::kUnknownLength when not known.
    uint64_t length() const { return length_; }
    // With the renderer excluded: the next rendered frame is source frame
    // frame (at most length()). False when the source cannot get there; the
    // channel then ends. nextDevice: the output frame the next block starts
    // with; what was rendered before it is still heard as what it was.
    // Throws std::bad_alloc (and changes nothing) when out of memory.
    bool seekTo(uint64_t frame, uint64_t nextDevice = 0);

    const char *tag(Decoder::Tag which) const { return decoder_->tag(which); }

    // With the renderer excluded: the procedure told of what rendering does
    // (nullptr: none). A new one hears of the current segment's start (and
    // of its chain) again at the next block.
    void setJournal(JournalProcedure *proc, void *user);
    // A stream from an input that only goes forward (Decoder::forwardOnly).
    bool forwardOnly() const { return decoder_->forwardOnly(); }
    // With the renderer excluded: whether seekTo(frame) can get there without
    // going back, that is frame is at or ahead of what the decoder has read.
    bool canSkipTo(uint64_t frame) const { return frame >= decodedPosition_; }

    // Serialises BASS_ChannelGetData and the changes that must not overlap it
    // on a decoding channel. Never taken for a playing channel.
    std::mutex &readerMutex() { return readerMutex_; }
    // Set under readerMutex() when the channel is freed: a reader that got
    // hold of the channel before that must not touch it any more.
    bool freed = false;

private:
    size_t pull(int16_t *out, size_t maxFrames) override;

    const ChannelHandle handle_;
    const ChannelKind kind_;
    const uint32_t openFlags_;
    std::unique_ptr<Decoder> decoder_;
    const uint32_t rate_;
    const uint32_t chans_;
    const uint64_t length_;
    DspChain dsps_;
    SyncList syncs_;
    Resampler resampler_;
    PlayedHistory history_;

    std::atomic<float> playbackRate_{0.0f}; // 0: never set
    std::atomic<int> state_{Idle};
    std::atomic<bool> seeking_{false};
    bool decoderEnded_ = false;
    bool resampling_ = false;     // frames went through the resampler since the last seek
    uint64_t decodedPosition_ = 0; // the decoder's position after the last read
    std::mutex readerMutex_;
    // The journal (see audio_engine.h: segments, source and output frames).
    void tell(const JournalEvent &event) { journalProc_(handle_, &event, journalUser_); }
    void tellBlock(const DspChain::List *list, size_t frames);
    void tellTakeOvers();
    JournalProcedure *journalProc_ = nullptr;
    void *journalUser_ = nullptr;
    uint64_t segmentFrame_ = 0;  // source frames of the segment read so far, from its first
    uint64_t segmentOutput_ = 0; // output frames of the segment delivered so far
    uint64_t resamplerBase_ = 0; // segment output before the resampler's first frame
    bool chainKnown_ = false;    // the journal has heard of this segment's chain
    float toldVolume_ = 1.0f;    // the output volume the journal last heard of
    uint32_t chainCount_ = 0;
    DspHandle chainHandles_[kJournalMaxDsps] = {};
    void *chainUsers_[kJournalMaxDsps] = {};
    // A seek not yet told (set with the renderer excluded).
    bool seekToTell_ = false;
    JournalEvent seekEvent_{};
};

} // namespace engine
