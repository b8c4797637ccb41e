// Output straight to a PulseAudio server (or PipeWire's PulseAudio service),
// the sound server of a Linux desktop.
//
// One thread of ours runs a main loop for libpulse (PulseLoop.h) and renders
// in the stream's write callback, directly into the buffer that libpulse then
// sends: each refill costs one wake-up, one message in and one message out,
// about eight system calls in all. (SDL's PulseAudio driver, the fallback,
// spends about twenty and two writes per refill and keeps a rendered block of
// its own waiting.)
//
// Buffering: we ask for kServerBufferMs in all and a refill every
// kRefillMs. The server (in its "adjust latency" mode) splits the total into
// the render-ahead of its sink, (total - 2 refills) / 2, a queue of two
// refills, and the sink's render-ahead again; it asks for a refill once one
// has played. A change made by the window thread is rendered at the next
// refill and heard once the queue ahead of it has played, so within about the
// total. The split is what the server pays for: its sink wakes once per
// render-ahead, so refills that eat the whole total (1024 frames of 48 ms
// left the sink 0.8 ms, over a thousand wake-ups a second) cost it more than
// the player itself spends, while smaller refills cost us a wake-up each.
// 18 ms refills of a 60 ms total give the sink 12 ms, as a plain client at
// 48 ms gets (its default refill is a quarter of the total). The server asks
// once one or two of the sink's 12 ms renders have made room for a refill:
// 18 ms ones mostly take two, about 45 requests a second, where 16 ms ones
// of 56 ms took 52 and 17 ms or 19 ms ones 49 (one wake-up of ours each, the
// largest part of what playing costs us), and a change is still heard
// within the latency goal, about 4 ms later than with 16 of 56 (measured:
// bench/engine/measure-output.sh for latency and underruns,
// bench/players/compare-playing-cpu.sh for the server's share).
//
// Everything libpulse needs is set up on the calling thread in open(), which
// therefore reports a missing server at once (bounded by kConnectTimeoutUs);
// the output thread is started by start() and owns the main loop from then
// on. The destructor stops it through PulseLoop::wake (safe from any thread)
// and then tears down on the calling thread.
//
// Resting: while no channel plays, nothing is written and the server is asked
// to drain the stream; once it says that everything has played, the stream is
// corked (the server's sink may then suspend). The output thread waits in
// poll() without a timeout all along. wake() (a channel started) brings it
// back: uncork, fill the server's buffer at once and start playing without
// waiting for it to prebuffer.
//
// Losing the server (it was killed, crashed or restarted: libpulse reports
// the context or the stream failed): the output thread counts the position
// as paused at what had been heard by the server's last message, drops the
// connection and tries to reach the server again after RetryDelay's waits
// (100 ms, doubling, at most 1.6 s; it sleeps in poll() in between). Once a
// server answers, a new stream goes on from the heard position: the frames
// the lost server had taken but not played are sent again first, exactly as
// they were rendered (ResendBuffer keeps the latest frames), then rendering
// goes on where it was, so the DSP stages keep their state and nothing is
// skipped (what the server played after its last message, a few
// milliseconds, is heard twice). Nothing is rendered while the server is
// away; the calls of the window side go on as usual and take effect once it
// is back.
#include "Mixer.h"
#include "OutputDevice.h"
#include "OutputStats.h"
#include "PulseLoop.h"
#include "ResendBuffer.h"
#include "RetryDelay.h"
#include "ServerBuffer.h"
#include "ThreadPriority.h"

#include <pulse/pulseaudio.h>

#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <thread>

namespace engine {

namespace {

constexpr uint32_t kServerBufferMs = 60;
constexpr uint32_t kRefillMs = 18;
constexpr pa_usec_t kConnectTimeoutUs = 5 * PA_USEC_PER_SEC;
// How often, while playing, the server is asked how far it has played; the
// mixer goes on at the output rate from the answer in between.
constexpr int64_t kTimingUpdateNs = 250000000;
// The frames kept for resending cover twice the largest buffer the server may
// be given and this much more (the sink's own queue).
constexpr uint64_t kResendSlackMs = 1000;

class PulseOutput : public OutputDevice {
public:
    PulseOutput(Mixer &mixer, const OutputFormat &format)
        : OutputDevice(mixer, format, true), spec_{PA_SAMPLE_S16NE, format.rate,
                                                   static_cast<uint8_t>(format.channels)},
          blockFrames_(format.rate * kRefillMs / 1000) {}

    ~PulseOutput() override {
        if (thread_.joinable()) {
            quit_.store(true);
            loop_.wake();
            thread_.join();
        }
        dropConnection();
    }

    bool open(OutputError &error) {
        error = OutputError::NoDevice;
        if (!loop_.ok())
            return false;
        if (requestedDeviceFrames() != 0)
            blockFrames_ = requestedDeviceFrames();
        const uint32_t bufferMs = requestedServerBufferMs() != 0 ? requestedServerBufferMs() : kServerBufferMs;
        bufferPolicy_ = ServerBufferPolicy(bufferMs);
        if (!connectContext())
            return false;
        if (!waitUntil([this] { return contextSettled(); }) ||
            pa_context_get_state(context_) != PA_CONTEXT_READY)
            return false;
        if (!connectStream())
            return false;
        if (!waitUntil([this] { return streamSettled(); }) ||
            pa_stream_get_state(stream_) != PA_STREAM_READY)
            return false;
        opened(blockFrames_);
        noteAppliedBuffer(stream_, 1, this);
        keepForResend(bufferMs);
        lastFromServerNs_ = steadyNowNs();
        error = OutputError::None;
        return true;
    }

    void wake() override {
        playRequested_.store(true, std::memory_order_release);
        loop_.wake();
    }

    bool waitingForDevice() const override { return lost_.load(std::memory_order_acquire); }

    bool start() override {
        if (!thread_.joinable()) {
            // Rendering begins here, on the output thread; what the server
            // asked for while nothing listened is answered first thing there.
            listenForWrites();
            thread_ = std::thread([this] { run(); });
        }
        return true;
    }

private:
    static const char *applicationName() {
#if defined(__GLIBC__)
        return program_invocation_short_name;
#else
        return "Audio engine";
#endif
    }

    bool contextSettled() const {
        const pa_context_state_t state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    }

    bool streamSettled() const {
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    }

    // Runs the main loop on the calling thread until done() or the timeout.
    template <typename Done> bool waitUntil(Done done) {
        const pa_usec_t deadline = pa_rtclock_now() + kConnectTimeoutUs;
        while (!done()) {
            const pa_usec_t now = pa_rtclock_now();
            if (now >= deadline)
                return false;
            if (!loop_.iterate(static_cast<long long>(deadline - now)))
                return false;
        }
        return true;
    }

    void run() {
        raiseCallingThreadPriority();
        followServer(); // it may have gone since open()
        if (!away_) {
            const size_t pending = pa_stream_writable_size(stream_);
            if (pending != static_cast<size_t>(-1))
                onWrite(stream_, pending, this);
        }
        while (!quit_.load(std::memory_order_acquire)) {
            if (!loop_.iterate(waitUs()))
                break;
            if (linkChanged_ || away_)
                followServer();
            if (!away_ && playRequested_.exchange(false, std::memory_order_acq_rel) && resting_ &&
                mixer_.anyPlaying())
                onWrite(stream_, pa_stream_writable_size(stream_), this);
        }
    }

    // ---- the connection: set up by open() on the calling thread, followed,
    // lost and made again on the output thread.

    bool connectContext() {
        pa_proplist *props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
        context_ = pa_context_new_with_proplist(loop_.api(), applicationName(), props);
        pa_proplist_free(props);
        if (!context_)
            return false;
        pa_context_set_state_callback(context_, &PulseOutput::onContextState, this);
        // No autospawn: an absent server is reported, not started behind the
        // user's back.
        return pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    }

    bool connectStream() {
        stream_ = pa_stream_new(context_, "Playback", &spec_, nullptr);
        if (!stream_)
            return false;
        pa_stream_set_state_callback(stream_, &PulseOutput::onStreamState, this);
        const pa_buffer_attr attr = bufferAttr(bufferPolicy_.currentMs());
        return pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY,
                                          nullptr, nullptr) >= 0;
    }

    void listenForWrites() {
        pa_stream_set_write_callback(stream_, &PulseOutput::onRequest, this);
        pa_stream_set_underflow_callback(stream_, &PulseOutput::onUnderflow, this);
    }

    // libpulse: the server asks for more (and so still plays).
    static void onRequest(pa_stream *stream, size_t nbytes, void *user) {
        static_cast<PulseOutput *>(user)->lastFromServerNs_ = steadyNowNs();
        onWrite(stream, nbytes, user);
    }

    // Disconnects and frees the stream and the context (libpulse then
    // calls none of our callbacks for them any more).
    void dropConnection() {
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
    }

    // The frames rendered lately are kept for as long as the server can
    // hold them unplayed (its buffer may grow, see ServerBuffer.h).
    void keepForResend(uint32_t bufferMs) {
        uint64_t ms = std::max(bufferMs, ServerBufferPolicy::kCapMs);
        if (const pa_buffer_attr *applied = pa_stream_get_buffer_attr(stream_))
            ms = std::max<uint64_t>(ms,
                                    pa_bytes_to_usec(applied->tlength, &spec_) / PA_USEC_PER_MSEC);
        resend_.emplace(static_cast<size_t>(format_.rate * (2 * ms + kResendSlackMs) / 1000),
                        format_.channels);
    }

    // libpulse: the context's or the stream's state changed; followServer()
    // looks at it once the loop has dispatched.
    static void onContextState(pa_context *, void *user) {
        static_cast<PulseOutput *>(user)->linkChanged_ = true;
    }
    static void onStreamState(pa_stream *, void *user) {
        static_cast<PulseOutput *>(user)->linkChanged_ = true;
    }

    // Output thread: how long the loop may wait for events: without limit
    // while connected, else until the next attempt is due or the current
    // one has taken too long.
    long long waitUs() const {
        if (!away_)
            return -1;
        const int64_t leftNs = (context_ ? attemptEndsNs_ : retryAtNs_) - steadyNowNs();
        return leftNs > 0 ? leftNs / 1000 + 1 : 0;
    }

    // Output thread: after a change of state, and while the server is away.
    void followServer() {
        linkChanged_ = false;
        const int64_t now = steadyNowNs();
        if (!away_) {
            if (pa_context_get_state(context_) != PA_CONTEXT_READY ||
                pa_stream_get_state(stream_) != PA_STREAM_READY)
                loseServer(now);
            return;
        }
        if (!context_) {
            if (now >= retryAtNs_) {
                attemptEndsNs_ = now + static_cast<int64_t>(kConnectTimeoutUs) * 1000;
                if (!connectContext())
                    attemptFailed(now);
            }
            return;
        }
        const pa_context_state_t context = pa_context_get_state(context_);
        const bool streamFailed = stream_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
        if (!PA_CONTEXT_IS_GOOD(context) || streamFailed || now >= attemptEndsNs_) {
            attemptFailed(now);
        } else if (context == PA_CONTEXT_READY && !stream_) {
            if (!connectStream())
                attemptFailed(now);
        } else if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY) {
            backOnServer();
        }
    }

    // Output thread: the server is gone. The position stands at what was
    // heard; what was rendered after that waits to be sent again. The server
    // may have died a while before its socket closed (a process that is
    // killed closes its files last), so it counts as heard only up to its
    // last message: rather a few frames heard twice than any skipped.
    void loseServer(int64_t now) {
        streamOrigin_ = resend_->resendFrom(stoppedHearing(lastFromServerNs_));
        dropConnection();
        away_ = true;
        lost_.store(true, std::memory_order_release);
        retryAtNs_ = now + static_cast<int64_t>(retryDelay_.nextMs()) * 1000000;
        outputStats().serverLosses.fetch_add(1);
        outputStats().serverAway.store(1);
    }

    void attemptFailed(int64_t now) {
        dropConnection();
        retryAtNs_ = now + static_cast<int64_t>(retryDelay_.nextMs()) * 1000000;
    }

    // Output thread: a new stream on a server that answered. It starts with
    // the frames from the heard position on (streamOrigin_).
    void backOnServer() {
        away_ = false;
        lost_.store(false, std::memory_order_release);
        lastFromServerNs_ = steadyNowNs();
        retryDelay_.reset();
        resting_ = false;
        corked_ = false;
        startNow_ = true;
        lastTimingRequestNs_ = 0;
        rested();
        listenForWrites();
        noteAppliedBuffer(stream_, 1, this);
        outputStats().reconnections.fetch_add(1);
        outputStats().serverAway.store(0);
        const size_t pending = pa_stream_writable_size(stream_);
        if (pending != static_cast<size_t>(-1))
            onWrite(stream_, pending, this);
    }

    // ---- the server's buffer: grown after underruns, shrunk after quiet
    // (ServerBuffer.h). Output thread, apart from open().

    pa_buffer_attr bufferAttr(uint32_t ms) const {
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(ms * PA_USEC_PER_MSEC, &spec_));
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(blockFrames_ * format_.frameBytes());
        attr.fragsize = static_cast<uint32_t>(-1);
        return attr;
    }

    void applyBuffer() {
        const pa_buffer_attr attr = bufferAttr(bufferPolicy_.currentMs());
        if (pa_operation *op = pa_stream_set_buffer_attr(stream_, &attr, &PulseOutput::noteAppliedBuffer, this))
            pa_operation_unref(op);
    }

    // What the server made of the request, for the diagnostics.
    static void noteAppliedBuffer(pa_stream *stream, int success, void *user) {
        const pa_buffer_attr *applied = success ? pa_stream_get_buffer_attr(stream) : nullptr;
        if (applied)
            outputStats().serverBufferMs.store(
                static_cast<uint32_t>(pa_bytes_to_usec(applied->tlength, &static_cast<PulseOutput *>(user)->spec_) /
                                      PA_USEC_PER_MSEC));
    }

    static void onUnderflow(pa_stream *, void *user) {
        auto *self = static_cast<PulseOutput *>(user);
        // Running dry on purpose (resting, or draining to rest) is no stall.
        if (self->resting_ || self->corked_)
            return;
        outputStats().serverUnderruns.fetch_add(1);
        if (self->bufferPolicy_.onUnderrun(steadyNowNs()))
            self->applyBuffer();
    }

    // Output thread: the server wants nbytes more.
    static void onWrite(pa_stream *stream, size_t nbytes, void *user) {
        auto *self = static_cast<PulseOutput *>(user);
        // What a lost server never played goes out even while nothing plays
        // now, as a server's queue plays out after a pause.
        if (self->resend_->pending() == 0 && !self->playOrRest())
            return;
        const size_t frameBytes = self->format_.frameBytes();
        while (nbytes >= frameBytes && nbytes != static_cast<size_t>(-1)) {
            void *data = nullptr;
            size_t size = nbytes;
            if (pa_stream_begin_write(stream, &data, &size) < 0 || !data)
                return;
            if (size > nbytes)
                size = nbytes;
            const size_t frames = size / frameBytes;
            size = frames * frameBytes;
            if (frames == 0) {
                pa_stream_cancel_write(stream);
                return;
            }
            const int64_t end = self->fill(static_cast<int16_t *>(data), frames);
            if (pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            nbytes -= size;
            if (self->bufferPolicy_.onTick(end))
                self->applyBuffer();
        }
        if (self->startNow_) {
            // Back from a rest: play what was just written without waiting
            // for the server's prebuffering.
            if (pa_operation *op = pa_stream_trigger(stream, nullptr, nullptr))
                pa_operation_unref(op);
            self->startNow_ = false;
        }
        self->reportHeard();
    }

    // Output thread: frames for the server, first those a lost server had
    // taken but not played, then new ones (kept in case this server is lost
    // too). Returns when they were ready.
    int64_t fill(int16_t *out, size_t frames) {
        const size_t resent = resend_->takeResend(out, frames);
        if (resent == frames)
            return steadyNowNs();
        int16_t *rest = out + resent * format_.channels;
        const uint64_t first = mixer_.framesRendered();
        const int64_t end = renderBlock(rest, frames - resent);
        resend_->keep(first, rest, frames - resent);
        return end;
    }

    // Output thread, before writing: false (write nothing) while nothing
    // plays; otherwise ends a rest.
    bool playOrRest() {
        if (!mixer_.anyPlaying()) {
            if (!resting_) {
                resting_ = true;
                // Corked once what the server holds has been heard.
                if (pa_operation *op = pa_stream_drain(stream_, &PulseOutput::onDrained, this))
                    pa_operation_unref(op);
            }
            return false;
        }
        if (resting_) {
            resting_ = false;
            if (corked_) {
                if (pa_operation *op = pa_stream_cork(stream_, 0, nullptr, nullptr))
                    pa_operation_unref(op);
                corked_ = false;
                lastTimingRequestNs_ = 0;
            }
            // The server may have run dry meanwhile and wait to prebuffer.
            startNow_ = true;
            rested();
        }
        return true;
    }

    // Output thread: the server has played everything written so far.
    static void onDrained(pa_stream *stream, int success, void *user) {
        auto *self = static_cast<PulseOutput *>(user);
        if (!success || !self->resting_ || self->corked_)
            return; // playing again meanwhile
        if (pa_operation *op = pa_stream_cork(stream, 1, nullptr, nullptr))
            pa_operation_unref(op);
        self->corked_ = true;
        self->heardAll();
    }

    // Output thread: now and then asks the server how far it has played.
    void reportHeard() {
        const int64_t now = steadyNowNs();
        if (lastTimingRequestNs_ == 0 || now - lastTimingRequestNs_ >= kTimingUpdateNs) {
            if (pa_operation *op = pa_stream_update_timing_info(stream_, &PulseOutput::onTiming, this))
                pa_operation_unref(op);
            lastTimingRequestNs_ = now;
        }
    }

    // Output thread: the server's answer. What the listener has heard is
    // everything it has taken from the stream (we write the stream from its
    // start and never seek in it, so its read index counts our frames from
    // streamOrigin_) less what its sink still holds; the mixer counts on from
    // there.
    static void onTiming(pa_stream *stream, int success, void *user) {
        auto *self = static_cast<PulseOutput *>(user);
        const pa_timing_info *t = success ? pa_stream_get_timing_info(stream) : nullptr;
        if (t)
            self->lastFromServerNs_ = steadyNowNs();
        if (!t || t->read_index_corrupt || self->corked_)
            return;
        const int64_t sinkFrames = static_cast<int64_t>(t->sink_usec * self->format_.rate / PA_USEC_PER_SEC);
        const int64_t played =
            t->read_index / static_cast<int64_t>(self->format_.frameBytes()) - sinkFrames;
        const uint64_t heard = self->streamOrigin_ + static_cast<uint64_t>(played > 0 ? played : 0);
        // The server's time stamp is on the wall clock.
        timeval wall{};
        gettimeofday(&wall, nullptr);
        const int64_t ageNs = static_cast<int64_t>(pa_timeval_diff(&wall, &t->timestamp)) * 1000;
        // Counted on even when the server had run dry or waits to prebuffer
        // (the count stops at what was written); asked again at the next
        // refill then.
        self->mixer_.reportHeard(heard, steadyNowNs() - ageNs, true);
        if (!t->playing)
            self->lastTimingRequestNs_ = 0;
    }

    const pa_sample_spec spec_;
    PulseLoop loop_; // outlives the context and stream, freed in the destructor's body
    pa_context *context_ = nullptr;
    pa_stream *stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    uint32_t blockFrames_;
    ServerBufferPolicy bufferPolicy_; // output thread once started
    int64_t lastTimingRequestNs_ = 0; // output thread only
    // Resting (output thread only, but playRequested_).
    std::atomic<bool> playRequested_{false};
    bool resting_ = false;
    bool corked_ = false;
    bool startNow_ = false;
    // The connection (output thread once started).
    std::optional<ResendBuffer> resend_; // made by open()
    uint64_t streamOrigin_ = 0;          // the output frame the stream began with
    bool linkChanged_ = false;           // a state callback came
    bool away_ = false;                  // the server is lost
    std::atomic<bool> lost_{false};      // away_, for other threads
    RetryDelay retryDelay_;
    int64_t retryAtNs_ = 0;        // away, no attempt running: when to try
    int64_t attemptEndsNs_ = 0;    // an attempt running: when to give it up
    int64_t lastFromServerNs_ = 0; // the server's last request or answer
};

} // namespace

std::unique_ptr<OutputDevice> openPulseOutput(Mixer &mixer, const OutputFormat &format,
                                              OutputError &error) {
    auto out = std::make_unique<PulseOutput>(mixer, format);
    if (!out->open(error))
        return nullptr;
    return out;
}

} // namespace engine
