// The share of real time the output thread spends processing, averaged over
// the last second (four quarters of a second). Written by the output thread
// only, read from any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace engine {

class CpuMeter {
public:
    // One rendered block: when it started, how long it took (0 when nothing
    // played), in nanoseconds of the steady clock.
    void record(int64_t startNs, int64_t busyNs);
    // Percent; 0 when nothing has been recorded for a second.
    float percent(int64_t nowNs) const;
    // Forget everything measured so far (a new device).
    void reset();

private:
    static constexpr int kQuarters = 4;
    static constexpr int64_t kQuarterNs = 250000000;
    int64_t quarterStart_ = 0;
    int64_t busy_[kQuarters] = {};
    int64_t wall_[kQuarters] = {};
    int current_ = 0;
    std::atomic<float> value_{0.0f};
    std::atomic<int64_t> lastRecordNs_{0};
    std::atomic<bool> resetRequested_{false};
};

int64_t steadyNowNs();

} // namespace engine
