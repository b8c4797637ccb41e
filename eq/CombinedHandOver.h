// How a complete combined filter travels from the window thread to the audio
// thread without a lock and without either side waiting for the other.
//
// The writer fills one of SlotCount preallocated slots, never the one that
// holds the newest published set, and then advances the publication counter.
// A reader takes the newest slot; it only has to read again when the writer
// has published SlotCount - 1 further sets while it was reading (it was
// preempted for that long), because only then can the slot it read have been
// reused. A writer stopped half-way through a slot therefore never holds a
// reader up: the newest published slot stays complete.
#pragma once

#include <atomic>
#include <cstdint>

// The four values of the combined filter as the audio thread sees them.
struct CombinedCoefficients {
    double TwoAlpha;
    double TwoBeta;
    double TwoGamma;
    double Amplification;
};

class CombinedHandOver {
public:
    static constexpr uint32_t SlotCount = 8;

    // Window thread only (a single writer).
    void Publish(const CombinedCoefficients &set) {
        const uint32_t next = Published.load(std::memory_order_relaxed) + 1;
        // Release stores: a reader that sees any of them also sees every earlier
        // publication, including the one that invalidated its read of this slot.
        Slot &slot = Slots[next % SlotCount];
        slot.TwoAlpha.store(set.TwoAlpha, std::memory_order_release);
        slot.TwoBeta.store(set.TwoBeta, std::memory_order_release);
        slot.TwoGamma.store(set.TwoGamma, std::memory_order_release);
        slot.Amplification.store(set.Amplification, std::memory_order_release);
        Published.store(next, std::memory_order_release);
    }

    // Any thread, without waiting: the newest complete set.
    CombinedCoefficients Read() const {
        uint32_t number;
        return Read(number);
    }
    // The same, and the set's publication number (0: the all-zero set).
    CombinedCoefficients Read(uint32_t &number) const {
        for (;;) {
            const uint32_t first = Published.load(std::memory_order_acquire);
            const Slot &slot = Slots[first % SlotCount];
            CombinedCoefficients set;
            // Acquire loads keep the second counter read after the data reads, and
            // a value from a reused slot brings the counter that reveals the reuse.
            set.TwoAlpha = slot.TwoAlpha.load(std::memory_order_acquire);
            set.TwoBeta = slot.TwoBeta.load(std::memory_order_acquire);
            set.TwoGamma = slot.TwoGamma.load(std::memory_order_acquire);
            set.Amplification = slot.Amplification.load(std::memory_order_acquire);
            const uint32_t last = Published.load(std::memory_order_relaxed);
            if (last - first < SlotCount - 1) {
                number = first;
                return set;
            }
        }
    }

    // How many sets have been published (0: only the all-zero filter before
    // the first combination, which slot 0 holds).
    uint32_t Publications() const { return Published.load(std::memory_order_acquire); }

private:
    struct Slot {
        std::atomic<double> TwoAlpha{0.0};
        std::atomic<double> TwoBeta{0.0};
        std::atomic<double> TwoGamma{0.0};
        std::atomic<double> Amplification{0.0};
    };
    Slot Slots[SlotCount];
    std::atomic<uint32_t> Published{0};
};
