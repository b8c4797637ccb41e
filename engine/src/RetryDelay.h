// How long the output waits before it tries to reach a lost sound server
// again: kFirstMs after the loss, twice as long after each attempt that
// failed, at most kMostMs, and kFirstMs again once an attempt succeeded. No
// clock is read here, so the rules can be driven by tests.
#pragma once

#include <algorithm>
#include <cstdint>

namespace engine {

class RetryDelay {
public:
    static constexpr uint32_t kFirstMs = 100;
    // The last doubling under 2 s: a server that is back is tried within
    // 1.6 s, which leaves time for connecting before 2 s have passed.
    static constexpr uint32_t kMostMs = 1600;

    // The wait before the next attempt; the one after will be longer.
    uint32_t nextMs() {
        const uint32_t now = current_;
        current_ = std::min(kMostMs, current_ * 2);
        return now;
    }
    // An attempt succeeded: the next loss starts at kFirstMs again.
    void reset() { current_ = kFirstMs; }

private:
    uint32_t current_ = kFirstMs;
};

} // namespace engine
