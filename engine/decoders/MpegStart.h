// Recognises the start of an MPEG audio stream (MP1/MP2/MP3) in the first
// bytes of a file, so that only plausible MPEG data reaches the MPEG decoder
// (which otherwise resyncs through junk of any kind).
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// Size of the ID3v2 tags at the start of data (0 if none). May exceed size
// when a tag is larger than the bytes given.
uint64_t id3v2TagsSize(const unsigned char *data, size_t size);

// True when data begins with an MPEG audio frame sync (what the decoding
// library takes as "this is MPEG").
bool beginsWithMpegSync(const unsigned char *data, size_t size);

// True when a valid MPEG audio frame header starts at offset pos and the
// next frame header, where that frame says it ends, is valid and of the same
// stream (version, layer, sample rate). A frame that runs to the end of the
// data counts when endIsFileEnd says the data is the whole rest of the file.
bool mpegFramesAt(const unsigned char *data, size_t size, size_t pos, bool endIsFileEnd);

// The first offset where mpegFramesAt holds, or size if there is none.
size_t findMpegFrames(const unsigned char *data, size_t size, bool endIsFileEnd);

} // namespace engine
