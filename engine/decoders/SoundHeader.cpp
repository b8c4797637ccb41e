/*
 * Walks the chunk list of a RIFF/WAVE or FORM/AIFF(C) header already read into memory and stops at
 * the audio chunk, recording where its size field and first byte lie and how long it claims to be.
 * readSoundHeader clears the header and checks the 12-byte container tag, then hands off to the
 * walker for that format. Each walker starts at offset 12 and returns false when the audio chunk
 * does not begin within the given bytes. hasUnwrittenLength reads only the header that
 * readSoundHeader filled.
 */
#include "SoundHeader.h"

#include <cstring>

namespace engine {

namespace {

uint32_t le32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t be32(const unsigned char *p) {
    return static_cast<uint32_t>(p[3]) | static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[0]) << 24;
}

constexpr uint16_t kWavePcm = 1;
constexpr uint16_t kWaveFloat = 3;
constexpr uint16_t kWaveExtensible = 0xFFFE;

// The format chunk counts only when it comes before the data chunk; if it comes later,
// claimedFrames stays 0. The tag is read at chunk+8 and blockAlign at chunk+20.
bool readWav(const unsigned char *head, size_t size, SoundHeader &header) {
    uint32_t blockAlign = 0;
    bool plainSamples = false; // PCM or float: the length is the size over the frame size
    size_t at = 12;
    while (at + 8 <= size) {
        const unsigned char *chunk = head + at;
        const uint32_t chunkSize = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && chunkSize >= 16 && at + 8 + 16 <= size) {
            const uint16_t tag = le16(chunk + 8);
            blockAlign = le16(chunk + 20);
            plainSamples = tag == kWavePcm || tag == kWaveFloat || tag == kWaveExtensible;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            header.kind = SoundHeader::Kind::Wav;
            header.dataSizeOffset = at + 4;
            header.dataOffset = at + 8;
            header.claimedBytes = chunkSize;
            header.sizeUnknown = chunkSize == 0xFFFFFFFFu;
            header.claimedFrames =
                plainSamples && blockAlign > 0 && !header.sizeUnknown ? chunkSize / blockAlign : 0;
            return true;
        }
        // Chunks are padded to an even size.
        const uint64_t next = static_cast<uint64_t>(at) + 8 + chunkSize + (chunkSize & 1);
        if (next > size)
            return false;
        at = static_cast<size_t>(next);
    }
    return false;
}

bool readAiff(const unsigned char *head, size_t size, SoundHeader &header) {
    uint64_t frames = 0;
    bool haveFrames = false;
    size_t at = 12;
    while (at + 8 <= size) {
        const unsigned char *chunk = head + at;
        const uint32_t chunkSize = be32(chunk + 4);
        if (std::memcmp(chunk, "COMM", 4) == 0 && chunkSize >= 18 && at + 8 + 18 <= size) {
            // The COMM body holds 2 bytes of channel count at chunk+8, followed by the big-endian
            // frame count.
            frames = be32(chunk + 10);
            haveFrames = true;
        } else if (std::memcmp(chunk, "SSND", 4) == 0 && chunkSize >= 8 && at + 16 <= size) {
            header.kind = SoundHeader::Kind::Aiff;
            header.dataSizeOffset = at + 4;
            // The SSND body opens with a 4-byte offset and a 4-byte block size, and the audio
            // starts after those plus the offset. For example, at 54 with offset 0 gives 54+16 =
            // 70.
            header.dataOffset = at + 16 + be32(chunk + 8);
            // The 8 leading bytes are not audio; the chunkSize >= 8 check keeps this subtraction
            // from wrapping.
            header.claimedBytes = chunkSize - 8;
            header.claimedFrames = haveFrames ? frames : 0;
            return true;
        }
        const uint64_t next = static_cast<uint64_t>(at) + 8 + chunkSize + (chunkSize & 1);
        if (next > size)
            return false;
        at = static_cast<size_t>(next);
    }
    return false;
}

} // namespace

bool readSoundHeader(const unsigned char *head, size_t size, SoundHeader &header) {
    header = SoundHeader();
    if (head == nullptr || size < 12)
        return false;
    if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
        return readWav(head, size, header);
    if (std::memcmp(head, "FORM", 4) == 0 &&
        (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0))
        return readAiff(head, size, header);
    return false;
}

bool hasUnwrittenLength(const SoundHeader &header, uint64_t fileSize) {
    return header.kind == SoundHeader::Kind::Wav && header.claimedBytes == 0 && fileSize > header.dataOffset;
}

} // namespace engine
