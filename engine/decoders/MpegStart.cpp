/*
 * Finds where MPEG audio frames start in a block of bytes. id3v2TagsSize measures the ID3v2 tags
 * in front. findMpegFrames then tries each 0xFF byte as a frame header that must parse and be
 * followed, one frame length on, by another header of the same version, layer and sample rate.
 * Frame lengths come from the bit-rate and sample-rate tables. endIsFileEnd decides whether a
 * frame cut off by the end of the data still counts.
 */
#include "MpegStart.h"

namespace engine {

namespace {

struct FrameHeader {
    unsigned version;   // 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5
    unsigned layer;     // 1, 2 or 3
    unsigned rateIndex; // 0..2
    size_t length;      // bytes, 0 for free format
};

// Bit rates in kbit/s by [MPEG-1 ? 0 : 1][layer - 1][index].
const unsigned kBitRates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};

const unsigned kSampleRates[3] = {44100, 48000, 32000};

bool parseHeader(const unsigned char *h, FrameHeader &out) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    unsigned version = (h[1] >> 3) & 3;
    unsigned layerBits = (h[1] >> 1) & 3;
    unsigned bitRateIndex = h[2] >> 4;
    unsigned rateIndex = (h[2] >> 2) & 3;
    unsigned padding = (h[2] >> 1) & 1;
    // Reserved values make the header invalid: version bits 01, layer bits 00, bit-rate index 15,
    // rate index 3 and emphasis 10.
    if (version == 1 || layerBits == 0 || bitRateIndex == 15 || rateIndex == 3 || (h[3] & 3) == 2)
        return false;
    unsigned layer = 4 - layerBits;
    // MPEG-2 halves the MPEG-1 rate and MPEG-2.5 quarters it.
    unsigned rate = kSampleRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    unsigned kbps = kBitRates[version == 3 ? 0 : 1][layer - 1][bitRateIndex];
    size_t length = 0;
    // MPEG-1 layer 3 at 128 kbit/s and 44100 Hz gives 144*128000/44100 = 417 bytes, or 418 with
    // padding. Layer 1 counts 4-byte slots, and MPEG-2/2.5 layer 3 frames hold half the samples,
    // hence the factor 72.
    if (kbps != 0) {
        if (layer == 1)
            length = (12u * kbps * 1000u / rate + padding) * 4u;
        else if (layer == 3 && version != 3)
            length = 72u * kbps * 1000u / rate + padding;
        else
            length = 144u * kbps * 1000u / rate + padding;
    }
    out = FrameHeader{version, layer, rateIndex, length};
    return true;
}

bool sameStream(const FrameHeader &a, const FrameHeader &b) {
    return a.version == b.version && a.layer == b.layer && a.rateIndex == b.rateIndex;
}

} // namespace

uint64_t id3v2TagsSize(const unsigned char *data, size_t size) {
    uint64_t pos = 0;
    while (pos + 10 <= size) {
        const unsigned char *t = data + pos;
        if (t[0] != 'I' || t[1] != 'D' || t[2] != '3' || t[3] == 0xFF || t[4] == 0xFF)
            break;
        if ((t[6] | t[7] | t[8] | t[9]) & 0x80)
            break;
        // Each size byte carries 7 bits. For example 00 00 02 01 gives a 257-byte body, 267 bytes
        // with the header, plus 10 when the footer flag is set. The result may exceed size when a
        // tag runs beyond the data.
        uint64_t body = (uint64_t(t[6]) << 21) | (uint64_t(t[7]) << 14) | (uint64_t(t[8]) << 7) | t[9];
        pos += 10 + body + ((t[5] & 0x10) ? 10 : 0);
    }
    return pos;
}

bool beginsWithMpegSync(const unsigned char *data, size_t size) {
    return size >= 2 && data[0] == 0xFF && (data[1] & 0xE0) == 0xE0;
}

bool mpegFramesAt(const unsigned char *data, size_t size, size_t pos, bool endIsFileEnd) {
    FrameHeader first, next;
    if (pos > size || size - pos < 4 || !parseHeader(data + pos, first))
        return false;
    if (first.length == 0) {
        // Free format: the length is unknown; look for the next frame of
        // the same stream within the largest possible free-format frame.
        const size_t limit = pos + 4 + 2880 < size ? pos + 4 + 2880 : size;
        for (size_t p = pos + 4; p + 4 <= limit; ++p)
            if (parseHeader(data + p, next) && sameStream(first, next))
                return true;
        // No second header was found: this is accepted only when the search stopped at the real
        // end of the file.
        return endIsFileEnd && limit == size;
    }
    const size_t nextPos = pos + first.length;
    if (nextPos + 4 > size)
        return endIsFileEnd; // the first frame runs to (or past) the end of the file
    return parseHeader(data + nextPos, next) && sameStream(first, next);
}

size_t findMpegFrames(const unsigned char *data, size_t size, bool endIsFileEnd) {
    // Returns size when no position qualifies.
    for (size_t pos = 0; pos + 4 <= size; ++pos)
        if (data[pos] == 0xFF && mpegFramesAt(data, size, pos, endIsFileEnd))
            return pos;
    return size;
}

} // namespace engine
