// The pieces of the output's reconnection on their own: the waits between
// attempts to reach a lost server, and the frames kept for sending again.
#include "ResendBuffer.h"
#include "RetryDelay.h"

#include <gtest/gtest.h>

#include <vector>

using engine::ResendBuffer;
using engine::RetryDelay;

namespace {

TEST(RetryDelay, DoublesFromTheFirstWaitUpToTheMostAndStartsAgainAfterSuccess) {
    RetryDelay d;
    for (uint32_t ms : {100u, 200u, 400u, 800u, 1600u, 1600u, 1600u})
        EXPECT_EQ(d.nextMs(), ms);
    d.reset();
    EXPECT_EQ(d.nextMs(), 100u);
    EXPECT_EQ(d.nextMs(), 200u);
}

// Stereo frame f holds (f, -f).
std::vector<int16_t> frames(uint64_t first, size_t count) {
    std::vector<int16_t> v;
    for (uint64_t f = first; f < first + count; ++f) {
        v.push_back(static_cast<int16_t>(f));
        v.push_back(static_cast<int16_t>(-static_cast<int16_t>(f)));
    }
    return v;
}

TEST(ResendBuffer, ResendsTheKeptFramesFromWhereAskedAcrossTheRingsEnd) {
    const struct {
        const char *what;
        uint64_t kept;  // frames kept, in blocks of 7, into a ring of 10
        uint64_t from;  // resend asked from
        uint64_t start; // where it starts
    } cases[] = {
        {"nothing unheard", 21, 21, 21},
        {"the last frames, across the ring's end", 21, 14, 14},
        {"older than the ring: from its oldest frame", 21, 3, 11},
        {"before anything wrapped", 7, 2, 2},
    };
    for (const auto &c : cases) {
        ResendBuffer b(10, 2);
        for (uint64_t f = 0; f < c.kept; f += 7)
            b.keep(f, frames(f, 7).data(), 7);
        EXPECT_EQ(b.pending(), 0u) << c.what;
        EXPECT_EQ(b.resendFrom(c.from), c.start) << c.what;
        EXPECT_EQ(b.pending(), c.kept - c.start) << c.what;
        // Taken in pieces of 3, the frames come out as they went in.
        std::vector<int16_t> out;
        std::vector<int16_t> piece(6);
        while (size_t n = b.takeResend(piece.data(), 3))
            out.insert(out.end(), piece.begin(),
                       piece.begin() + static_cast<std::ptrdiff_t>(2 * n));
        EXPECT_EQ(out, frames(c.start, c.kept - c.start)) << c.what;
        // What is rendered next is kept and not resent.
        b.keep(c.kept, frames(c.kept, 4).data(), 4);
        EXPECT_EQ(b.pending(), 0u) << c.what;
    }
}

} // namespace
