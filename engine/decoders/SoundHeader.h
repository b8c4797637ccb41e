// What the header of a WAV or AIFF file says about its audio: where it
// starts and how long it claims to be. Read from the first bytes of the file
// alone, so that a claim can be checked against what is really there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

struct SoundHeader {
    enum class Kind { Wav, Aiff };
    Kind kind = Kind::Wav;
    uint64_t dataOffset = 0;       // the first byte of the audio
    uint64_t dataSizeOffset = 0;   // where the audio chunk's 32-bit size is stored
    uint64_t claimedBytes = 0;     // the audio chunk's size as written
    uint64_t claimedFrames = 0;    // the length the header gives; 0 when it gives none
    bool sizeUnknown = false;      // a WAV size of 0xFFFFFFFF: a writer that never knew it
};

// Reads the chunks of a RIFF/WAVE or FORM/AIFF(C) header found in head (the
// first size bytes of a file). False when head is neither or its audio chunk
// does not start within head.
bool readSoundHeader(const unsigned char *head, size_t size, SoundHeader &header);

// A WAV whose audio chunk says 0 bytes while bytes follow it: what a writer
// leaves when it is stopped before it writes the final length.
bool hasUnwrittenLength(const SoundHeader &header, uint64_t fileSize);

} // namespace engine
