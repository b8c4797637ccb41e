// One channel: a decoder, its DSP chain and its way to the output rate.
//
// The thread that renders the channel (the engine's output thread for a
// playing channel, the caller of BASS_ChannelGetData for a decoding one) calls
// render(); the window thread changes the DSP chain, the rate and the play
// state through atomics. Every buffer is allocated in the constructor.
#pragma once

#include "DspChain.h"
#include "FrameSource.h"
#include "Resampler.h"
#include "audio_engine.h"

#include "Decoder.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {

class Channel : private FrameSource {
public:
    static constexpr uint32_t kOutputRate = 44100;
    // The largest block render() is asked for at once.
    static constexpr size_t kMaxBlockFrames = 2048;

    Channel(HCHANNEL handle, uint32_t ctype, uint32_t flags, std::unique_ptr<Decoder> decoder);
    ~Channel() override;

    bool valid() const { return resampler_.valid(); }

    HCHANNEL handle() const { return handle_; }
    uint32_t ctype() const { return ctype_; }
    uint32_t flags() const { return flags_; }
    bool isDecoding() const { return (flags_ & BASS_STREAM_DECODE) != 0; }
    uint32_t rate() const { return rate_; }
    uint32_t chans() const { return chans_; }

    DspChain &dsps() { return dsps_; }

    // The playback rate set by the attribute (window thread).
    void setPlaybackRate(float hz);

    // Play state, shared by the window thread and the rendering thread.
    enum State { Idle, Playing, Ended };
    State state() const { return static_cast<State>(state_.load()); }
    // Idle -> Playing. False (and no change) when the channel has ended.
    bool start();

    // Writes up to frames frames at the channel's output rate (44100 Hz
    // unless it plays at its own rate untouched) with chans() samples each.
    // Fewer only at the end; the state then becomes Ended.
    size_t render(int16_t *out, size_t frames);

    // Serialises BASS_ChannelGetData and the changes that must not overlap it
    // on a decoding channel. Never taken for a playing channel.
    std::mutex &readerMutex() { return readerMutex_; }
    // Set under readerMutex() when the channel is freed: a reader that got
    // hold of the channel before that must not touch it any more.
    bool freed = false;

private:
    size_t pull(int16_t *out, size_t maxFrames) override;

    const HCHANNEL handle_;
    const uint32_t ctype_;
    const uint32_t flags_;
    std::unique_ptr<Decoder> decoder_;
    const uint32_t rate_;
    const uint32_t chans_;
    DspChain dsps_;
    Resampler resampler_;

    std::atomic<float> playbackRate_{0.0f}; // 0: never set
    std::atomic<int> state_{Idle};
    bool decoderEnded_ = false;
    std::mutex readerMutex_;
};

} // namespace engine
