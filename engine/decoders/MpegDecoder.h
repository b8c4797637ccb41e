// MPEG audio (MP1/MP2/MP3) decoded with libmpg123 to signed 16-bit samples
// at the stream's own rate and channel count: the samples `mpg123 -s`
// writes for the same file.
#pragma once

#include "Decoder.h"

#include <cstdint>
#include <memory>

namespace engine {

// Decodes the open file fd (taken over and closed in every case) of
// fileSize bytes from its start; the caller has decided it holds MPEG
// audio. On failure returns nullptr and sets error (BASS_ERROR_FORMAT when
// no playable MPEG stream is found).
std::unique_ptr<Decoder> openMpegDecoder(int fd, uint64_t fileSize, int &error);

} // namespace engine
