/*
 * Keeps a ring of four quarter-second slots of busy and wall time. record, on the output thread,
 * rolls the ring forward, adds the block's busy time and publishes busy over wall as a percentage
 * that percent reads from any thread. reset only raises a flag that the next record acts on, so
 * only one thread touches the ring.
 */
#include "CpuMeter.h"

#include <chrono>

namespace engine {

int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CpuMeter::record(int64_t startNs, int64_t busyNs) {
    // A gap of more than a second since the current quarter began drops all four slots instead of
    // rolling through them.
    if (resetRequested_.exchange(false) || quarterStart_ == 0 || startNs - quarterStart_ > 4 * kQuarterNs) {
        // First block, or the output was stopped for a while: start afresh.
        for (int i = 0; i < kQuarters; ++i)
            busy_[i] = wall_[i] = 0;
        quarterStart_ = startNs;
        current_ = 0;
    }
    // Each quarter passed is closed at a full 250 ms: with quarterStart 0 and startNs 600 ms, two
    // rolls leave quarterStart at 500 ms and this slot's wall at 100 ms.
    while (startNs - quarterStart_ >= kQuarterNs) {
        wall_[current_] = kQuarterNs;
        current_ = (current_ + 1) % kQuarters;
        busy_[current_] = 0;
        wall_[current_] = 0;
        quarterStart_ += kQuarterNs;
    }
    busy_[current_] += busyNs;
    wall_[current_] = startNs - quarterStart_;
    int64_t busy = 0, wall = 0;
    for (int i = 0; i < kQuarters; ++i) {
        busy += busy_[i];
        wall += wall_[i];
    }
    value_.store(wall > 0 ? static_cast<float>(100.0 * static_cast<double>(busy) / static_cast<double>(wall))
                          : 0.0f);
    lastRecordNs_.store(startNs);
}

float CpuMeter::percent(int64_t nowNs) const {
    const int64_t last = lastRecordNs_.load();
    // 0 after reset, as well as once records stop.
    if (last == 0 || nowNs - last > 4 * kQuarterNs)
        return 0.0f;
    return value_.load();
}

void CpuMeter::reset() {
    resetRequested_.store(true);
    lastRecordNs_.store(0);
}

} // namespace engine
