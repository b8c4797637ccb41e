// How much the sound server keeps queued for us: the engine's low-latency
// buffer while the machine keeps up, more after the server has run dry.
//
// Each underrun the server reports doubles the buffer, up to kCapMs; reports
// within kSameStallNs of a growth belong to the same stall and do not grow it
// again. After kQuietNs without an underrun it halves again, step by step,
// back to the base (as the sound server itself grows and shrinks its own
// buffers). Times are steady-clock nanoseconds; no clock is read here, so the
// rules can be driven by tests.
#pragma once

#include <algorithm>
#include <cstdint>

namespace engine {

class ServerBufferPolicy {
public:
    static constexpr uint32_t kCapMs = 200;
    static constexpr int64_t kSameStallNs = 1'000'000'000;   // 1 s
    static constexpr int64_t kQuietNs = 300'000'000'000;     // 5 minutes

    explicit ServerBufferPolicy(uint32_t baseMs = 48, uint32_t capMs = kCapMs)
        : base_(baseMs), cap_(std::max(baseMs, capMs)), current_(baseMs) {}

    uint32_t currentMs() const { return current_; }
    uint32_t underruns() const { return underruns_; }

    // The server ran dry at nowNs. True when the buffer should now be larger.
    bool onUnderrun(int64_t nowNs) {
        ++underruns_;
        lastUnderrun_ = nowNs;
        if (grownOnce_ && nowNs - lastGrowth_ < kSameStallNs)
            return false;
        const uint32_t next = std::min(cap_, current_ * 2);
        if (next == current_)
            return false;
        current_ = next;
        grownOnce_ = true;
        lastGrowth_ = lastChange_ = nowNs;
        return true;
    }

    // Called now and then (at every refill). True when the buffer should now
    // be smaller.
    bool onTick(int64_t nowNs) {
        if (current_ == base_ || nowNs - lastChange_ < kQuietNs || nowNs - lastUnderrun_ < kQuietNs)
            return false;
        current_ = std::max(base_, current_ / 2);
        lastChange_ = nowNs;
        return true;
    }

private:
    uint32_t base_, cap_, current_;
    uint32_t underruns_ = 0;
    bool grownOnce_ = false;
    int64_t lastGrowth_ = 0, lastChange_ = 0, lastUnderrun_ = 0;
};

} // namespace engine
