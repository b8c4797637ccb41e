// Which of a channel's frames went out at which frames of the output: the
// window thread reads it to tell the position of what has been heard.
//
// The rendering thread adds one span per rendered chunk (output frames
// [deviceStart, deviceEnd) carried source frames [sourceStart, sourceEnd));
// contiguous spans are merged. One writer at a time (the rendering thread, or
// the window thread while that cannot render the channel); readers on any
// thread never wait for the writer: they copy under a sequence counter and
// retry when a write came in between. Nothing is allocated after
// construction.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace engine {

class PlayedHistory {
public:
    // Enough for seconds of output queued ahead of the listener.
    static constexpr size_t kSpans = 256;
    // Spans are merged up to this many output frames unless they run at
    // exactly one source frame per output frame (then without limit).
    static constexpr uint64_t kMergeFrames = 2048;

    explicit PlayedHistory(uint64_t sourcePosition = 0) { reset(sourcePosition); }

    // Writer: forgets every span; the position is sourcePosition until the
    // next span is heard.
    void reset(uint64_t sourcePosition);
    // Writer: from output frame device on, the channel goes on from source
    // frame source (a seek): frames already handed out before it are still
    // heard as what they were.
    void jump(uint64_t device, uint64_t source);
    // Writer: one more span, after the ones added before.
    void add(uint64_t deviceStart, uint64_t deviceEnd, uint64_t sourceStart, uint64_t sourceEnd);

    // Any thread: the source position once output frame heardDevice is
    // being heard (interpolated inside a span; the end of the last span
    // heard when the channel was not rendered since; the start of the
    // oldest span before any was heard).
    uint64_t sourceAt(uint64_t heardDevice) const;
    // Any thread: the output frame after the newest span (0 when there is
    // none). Once it has been heard, sourceAt() stays where it is until the
    // writer adds to the history.
    uint64_t heardInFullAt() const;

private:
    struct Span {
        uint64_t deviceStart, deviceEnd, sourceStart, sourceEnd;
    };
    Span load(size_t index) const;
    void store(size_t index, const Span &span);
    void beginWrite();
    void endWrite();
    // Runs read (a copy of what it needs, no side effects) until no write
    // came in between, and returns what the last run returned.
    template <typename Read>
    uint64_t readConsistent(Read read) const;

    std::atomic<uint64_t> sequence_{0}; // odd while written
    std::atomic<uint64_t> base_{0};
    std::atomic<uint64_t> count_{0}; // spans held, at most kSpans
    std::atomic<uint64_t> next_{0};  // where the next new span goes
    std::array<std::atomic<uint64_t>, kSpans * 4> words_{};
};

} // namespace engine
