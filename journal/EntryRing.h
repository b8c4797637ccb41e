// A ring of fixed-size entries from one writer thread to one reader thread,
// without a lock, an allocation or either side waiting: the writer (the
// engine's output thread) drops an entry when the ring is full and says so
// through lost(); the reader takes what has been written. Storage is
// allocated once, in the constructor.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Entry>
class EntryRing {
public:
    explicit EntryRing(size_t capacity) : slots_(capacity) {}

    // Writer. False (and the entry dropped, lost() set) when full.
    bool push(const Entry &entry) {
        const uint64_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= slots_.size()) {
            lost_.store(true, std::memory_order_relaxed);
            return false;
        }
        slots_[head % slots_.size()] = entry;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Reader: calls take(entry) for each entry written since the last call.
    template <typename Take>
    void drain(Take &&take) {
        const uint64_t head = head_.load(std::memory_order_acquire);
        uint64_t tail = tail_.load(std::memory_order_relaxed);
        for (; tail != head; ++tail) {
            take(static_cast<const Entry &>(slots_[tail % slots_.size()]));
            tail_.store(tail + 1, std::memory_order_release);
        }
    }

    // Whether an entry was dropped since the last clearLost (reader).
    bool lost() const { return lost_.load(std::memory_order_relaxed); }
    void clearLost() { lost_.store(false, std::memory_order_relaxed); }

private:
    std::vector<Entry> slots_;
    std::atomic<uint64_t> head_{0}; // entries written
    std::atomic<uint64_t> tail_{0}; // entries taken
    std::atomic<bool> lost_{false};
};
