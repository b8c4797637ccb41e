/*
 * Keeps the spans in a ring of kSpans entries, four atomic words each, guarded by a sequence
 * counter that the writer makes odd around every change. sourceAt and heardInFullAt copy through
 * readConsistent and retry when the counter moved. add merges a new span into the newest one when
 * it continues it; otherwise the span takes the next slot, overwriting the oldest once the ring is
 * full. jump records a seek as an empty span.
 */
#include "PlayedHistory.h"

#include <thread>

namespace engine {

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
}

PlayedHistory::Span PlayedHistory::load(size_t index) const {
    // Span k occupies words 4k to 4k+3, in the order deviceStart, deviceEnd, sourceStart,
    // sourceEnd; store keeps the same order.
    const size_t w = index * 4;
    return Span{words_[w].load(kRelaxed), words_[w + 1].load(kRelaxed), words_[w + 2].load(kRelaxed),
                words_[w + 3].load(kRelaxed)};
}

void PlayedHistory::store(size_t index, const Span &span) {
    const size_t w = index * 4;
    words_[w].store(span.deviceStart, kRelaxed);
    words_[w + 1].store(span.deviceEnd, kRelaxed);
    words_[w + 2].store(span.sourceStart, kRelaxed);
    words_[w + 3].store(span.sourceEnd, kRelaxed);
}

void PlayedHistory::beginWrite() {
    // Makes the counter odd. The release fence keeps the relaxed word stores that follow from
    // being seen before it, so a reader that sees any of them finds the counter changed on its
    // second look.
    sequence_.store(sequence_.load(kRelaxed) + 1, kRelaxed);
    std::atomic_thread_fence(std::memory_order_release);
}

// Even again, with release: a reader that loads this value also sees every word written before it.
void PlayedHistory::endWrite() { sequence_.store(sequence_.load(kRelaxed) + 1, std::memory_order_release); }

void PlayedHistory::reset(uint64_t sourcePosition) {
    beginWrite();
    base_.store(sourcePosition, kRelaxed);
    count_.store(0, kRelaxed);
    next_.store(0, kRelaxed);
    endWrite();
}

void PlayedHistory::jump(uint64_t device, uint64_t source) {
    // count and next are read before beginWrite; with a single writer they cannot move in between.
    const uint64_t count = count_.load(kRelaxed);
    const uint64_t next = next_.load(kRelaxed);
    beginWrite();
    // An empty span: once device is heard, the position is source.
    store(static_cast<size_t>(next), Span{device, device, source, source});
    next_.store((next + 1) % kSpans, kRelaxed);
    count_.store(count < kSpans ? count + 1 : kSpans, kRelaxed);
    endWrite();
}

void PlayedHistory::add(uint64_t deviceStart, uint64_t deviceEnd, uint64_t sourceStart, uint64_t sourceEnd) {
    // An empty or backwards device range is dropped without touching the counter.
    if (deviceEnd <= deviceStart)
        return;
    const uint64_t count = count_.load(kRelaxed);
    const uint64_t next = next_.load(kRelaxed);
    beginWrite();
    if (count > 0) {
        const size_t lastIndex = static_cast<size_t>((next + kSpans - 1) % kSpans);
        Span last = load(lastIndex);
        const bool contiguous = last.deviceEnd == deviceStart && last.sourceEnd == sourceStart;
        // The subtractions are unsigned; the >= checks stop a source range that runs backwards
        // from passing on a wrapped difference.
        const bool oneToOne = last.sourceEnd - last.sourceStart == last.deviceEnd - last.deviceStart &&
                              sourceEnd - sourceStart == deviceEnd - deviceStart && sourceEnd >= sourceStart &&
                              last.sourceEnd >= last.sourceStart;
        const bool forwards = sourceEnd >= sourceStart && last.sourceEnd >= last.sourceStart;
        // Example: last span device [0,1024), source [0,512); new span device [1024,2048), source
        // [512,1024). Not one to one, but 2048 - 0 <= kMergeFrames, so they merge. A following
        // [2048,3072) would reach 3072 and start a new slot.
        if (contiguous && forwards && (oneToOne || deviceEnd - last.deviceStart <= kMergeFrames)) {
            last.deviceEnd = deviceEnd;
            last.sourceEnd = sourceEnd;
            store(lastIndex, last);
            endWrite();
            return;
        }
    }
    store(static_cast<size_t>(next), Span{deviceStart, deviceEnd, sourceStart, sourceEnd});
    next_.store((next + 1) % kSpans, kRelaxed);
    count_.store(count < kSpans ? count + 1 : kSpans, kRelaxed);
    endWrite();
}

template <typename Read>
uint64_t PlayedHistory::readConsistent(Read read) const {
    for (;;) {
        const uint64_t before = sequence_.load(std::memory_order_acquire);
        // An odd counter means a write is under way; yield rather than copy words that are
        // changing.
        if (before & 1) {
            std::this_thread::yield();
            continue;
        }
        const uint64_t result = read(count_.load(kRelaxed), next_.load(kRelaxed));
        // The fence keeps the relaxed loads done by read before the second look at the counter; an
        // unchanged value means no write overlapped.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence_.load(kRelaxed) == before)
            return result;
    }
}

uint64_t PlayedHistory::sourceAt(uint64_t heardDevice) const {
    return readConsistent([&](uint64_t count, uint64_t next) {
        uint64_t result = base_.load(kRelaxed);
        // Walks from the newest span (k = 1) back to the oldest; the first span starting at or
        // before heardDevice decides the result.
        for (uint64_t k = 1; k <= count && k <= kSpans; ++k) {
            const Span s = load(static_cast<size_t>((next + kSpans - k) % kSpans));
            result = s.sourceStart; // the oldest so far, should none be heard yet
            if (s.deviceStart > heardDevice)
                continue;
            if (heardDevice >= s.deviceEnd || s.deviceEnd <= s.deviceStart)
                result = s.sourceEnd;
            else if (s.sourceEnd >= s.sourceStart)
                result = s.sourceStart + static_cast<uint64_t>(
                                             static_cast<double>(s.sourceEnd - s.sourceStart) *
                                             static_cast<double>(heardDevice - s.deviceStart) /
                                             static_cast<double>(s.deviceEnd - s.deviceStart));
            else
                result = s.sourceStart; // a module's pass ended inside the span
            break;
        }
        return result;
    });
}

uint64_t PlayedHistory::heardInFullAt() const {
    return readConsistent([&](uint64_t count, uint64_t next) -> uint64_t {
        // The newest span sits at next - 1, wrapping to kSpans - 1 when next is 0.
        return count == 0 ? 0 : load(static_cast<size_t>((next + kSpans - 1) % kSpans)).deviceEnd;
    });
}

} // namespace engine
