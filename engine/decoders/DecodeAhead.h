// A stream decoded in bursts ahead of what is read from it.
//
// The output thread asks for a few hundred frames at each refill of the sound
// server, sixty times a second, and sleeps in between; a decoder woken that
// often finds its tables and its state gone from the processor's caches each
// time. Measured on an MP3 playing: 48 us of decoding per 16 ms refill, where
// decoding the same file in one go costs about a third of that per refill's
// worth of frames; decoded 8192 frames at a time, 34 us. The wrapper asks the
// decoder for kBurstFrames whenever what it decoded ahead has been read, and
// serves reads from that; a read of kBurstFrames or more, once the frames
// ahead are used up, goes straight to the decoder. The frames, their order
// and every position told are those of the decoder itself: only the moment
// each is decoded changes.
//
// Seeking: a target among the frames decoded ahead (or at their end) is
// reached by skipping to it, as the decoder alone reaches a target a little
// ahead of it by decoding on; any other goes to the decoder. (libmpg123's
// jump back to a target near the start does not always give what decoding
// on gives, so a seek that the decoder alone would have decoded on to must
// not become a jump back because it had decoded ahead.)
//
// For streams that can seek. Not for modules (a looping module's position
// goes back at the end of each pass, which its channel watches for), nor for
// an input that only goes forward (a pipe: a burst would wait for data that
// is not there yet, on the output thread).
#pragma once

#include "Decoder.h"

#include <memory>

namespace engine {

constexpr size_t kBurstFrames = 8192;

// Wraps decoder (nullptr stays nullptr). Allocates its buffer here, once.
std::unique_ptr<Decoder> decodeAhead(std::unique_ptr<Decoder> decoder);

} // namespace engine
