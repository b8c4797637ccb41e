// How a complete set of filter values travels from the window thread to the
// audio thread without a lock and without either side waiting for the other.
//
// The writer fills one of SlotCount preallocated slots, never the one that
// holds the newest published set, and then advances the publication counter.
// A reader takes the newest slot; it only has to read again when the writer
// has published SlotCount - 1 further sets while it was reading (it was
// preempted for that long), because only then can the slot it read have been
// reused. A writer stopped half-way through a slot therefore never holds a
// reader up: the newest published slot stays complete.
//
// Set is a plain struct of doubles (the combined filter's four values, the
// accurate cascade's ten sections); each travels as its own atomic double.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

template <class Set>
class SetHandOver {
public:
    static constexpr uint32_t SlotCount = 8;
    static constexpr size_t ValueCount = sizeof(Set) / sizeof(double);
    static_assert(std::is_trivially_copyable<Set>::value && sizeof(Set) % sizeof(double) == 0,
                  "a set is a plain struct of doubles");

    // Window thread only (a single writer).
    void Publish(const Set &set) {
        double values[ValueCount];
        std::memcpy(values, &set, sizeof values);
        const uint32_t next = Published.load(std::memory_order_relaxed) + 1;
        // Release stores: a reader that sees any of them also sees every earlier
        // publication, including the one that invalidated its read of this slot.
        Slot &slot = Slots[next % SlotCount];
        for (size_t k = 0; k < ValueCount; ++k)
            slot.Values[k].store(values[k], std::memory_order_release);
        Published.store(next, std::memory_order_release);
    }

    // Any thread, without waiting: the newest complete set, and (when asked)
    // the number of the publication it is.
    Set Read(uint32_t *publication = nullptr) const {
        for (;;) {
            const uint32_t first = Published.load(std::memory_order_acquire);
            const Slot &slot = Slots[first % SlotCount];
            double values[ValueCount];
            // Acquire loads keep the second counter read after the data reads, and
            // a value from a reused slot brings the counter that reveals the reuse.
            LoadAll(slot, values, std::make_index_sequence<ValueCount>());
            const uint32_t last = Published.load(std::memory_order_relaxed);
            if (last - first < SlotCount - 1) {
                if (publication != nullptr)
                    *publication = first;
                Set set;
                std::memcpy(&set, values, sizeof values);
                return set;
            }
        }
    }

    // How many sets have been published (0: only the all-zero set, which
    // slot 0 holds).
    uint32_t Publications() const { return Published.load(std::memory_order_acquire); }

private:
    struct Slot {
        std::atomic<double> Values[ValueCount] = {};
    };

    // The loads written out one by one, in order (the audio thread reads the
    // combined filter's four values for every frame; a loop over atomics is
    // not unrolled).
    template <size_t... K>
    static void LoadAll(const Slot &slot, double *values, std::index_sequence<K...>) {
        ((values[K] = slot.Values[K].load(std::memory_order_acquire)), ...);
    }
    Slot Slots[SlotCount];
    std::atomic<uint32_t> Published{0};
};
