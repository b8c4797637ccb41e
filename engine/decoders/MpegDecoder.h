// MPEG audio (MP1/MP2/MP3) decoded with libmpg123 to signed 16-bit samples
// at the stream's own rate and channel count: the samples `mpg123 -s`
// writes for the same file.
#pragma once

#include "Decoder.h"
#include "DecoderError.h"
#include "UniqueFd.h"

#include <cstdint>
#include <memory>

namespace engine {

// Decodes the open file fd of fileSize bytes from its start; the caller has
// decided it holds MPEG audio. On failure returns nullptr and sets error
// (DecoderError::Format when no playable MPEG stream is found).
std::unique_ptr<Decoder> openMpegDecoder(UniqueFd fd, uint64_t fileSize, DecoderError &error);

class ForwardReader;
// The same from an input that only goes forward, read from its current
// position (its start) straight through; the decoder reads through reader,
// which must outlive it, and never seeks it.
std::unique_ptr<Decoder> openMpegDecoder(ForwardReader &reader, DecoderError &error);

} // namespace engine
