// Index arithmetic of a delay ring of Size entries, written once for the
// echo, the adjustable echo and the reverb. The ring itself stays with its
// stage (a fixed array that lives for the whole run); these only move
// positions around it, with no division, so every stage reads and writes the
// same entries it always has.
#pragma once

#include <cstdint>

template <int32_t Size> struct DelayRing {
    static_assert(Size > 0, "a ring has entries");
    static constexpr int32_t LastEntry = Size - 1;

    // A stored position, or 0 when it lies outside the ring.
    static int32_t Valid(int32_t pos) { return pos < 0 || pos > LastEntry ? 0 : pos; }

    // The entry delay positions behind pos (0 <= delay <= Size).
    static int32_t Behind(int32_t pos, int32_t delay) {
        return pos >= delay ? pos - delay : pos - delay + Size;
    }

    // The entry offset positions ahead of pos (0 <= pos, offset < Size): an
    // index past the last entry continues at the start of the ring.
    static int32_t Ahead(int32_t pos, int32_t offset) {
        const int32_t j = pos + offset;
        return j > LastEntry ? j - Size : j;
    }

    // How many entries from is behind pos (both 0 <= .. < Size): the delay
    // that Behind(pos, delay) == from names, 0..LastEntry.
    static int32_t Distance(int32_t from, int32_t pos) {
        return pos >= from ? pos - from : pos - from + Size;
    }

    // The position after pos.
    static int32_t Next(int32_t pos) { return pos == LastEntry ? 0 : pos + 1; }

    // How many entries from pos on (0 <= pos < Size) lie before the ring's
    // end: a stretch of frames that long walks pos forward one entry each,
    // with no wrap to check per frame.
    static uint32_t ToEnd(int32_t pos) { return static_cast<uint32_t>(Size - pos); }

    // The position count entries after pos, for count <= ToEnd(pos): what
    // Next gives when applied count times.
    static int32_t AfterRun(int32_t pos, uint32_t count) {
        const int32_t j = pos + static_cast<int32_t>(count);
        return j == Size ? 0 : j;
    }
};
