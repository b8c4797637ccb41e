// What the input's header says about its length, read before the render so
// that a render that ends short of it can say so.
#pragma once

#include <cstdint>
#include <string>

struct InputLength {
    // Frames at the input's own rate that the header promises (WAV, AIFF,
    // FLAC); 0 when the format gives no length to hold the input to.
    uint64_t headerFrames = 0;
    // A WAV whose data chunk says 0 bytes while audio follows: the engine
    // reads it to the end of the file.
    bool unwrittenLength = false;
};

InputLength ReadInputLength(const std::string &path);
