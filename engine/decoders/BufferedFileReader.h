// Sequential reading of an open file through one buffer allocated up front:
// small reads (a frame header, then its body) are served from memory, and
// the file is read a whole buffer at a time. Seeks inside the buffered
// bytes cost nothing; others only move the position.
#pragma once

#include "UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/types.h>

namespace engine {

class BufferedFileReader {
public:
    // Reads from fd, which it owns from now on. fileSize is the size
    // SEEK_END counts from. Allocates the buffer: ok() tells whether it got it.
    BufferedFileReader(UniqueFd fd, uint64_t fileSize, size_t bufferBytes) noexcept;
    BufferedFileReader(const BufferedFileReader &) = delete;
    BufferedFileReader &operator=(const BufferedFileReader &) = delete;

    bool ok() const { return buffer_ != nullptr; }

    // Like read(2): up to count bytes, 0 at the end of the file, -1 when
    // the file cannot be read and nothing was copied.
    ssize_t read(void *destination, size_t count);

    // Like lseek(2) with SEEK_SET, SEEK_CUR or SEEK_END; returns the new
    // position or -1 (negative target, unknown whence).
    off_t seek(off_t offset, int whence);

private:
    // Refills the buffer from the current position: 1 when it holds bytes,
    // 0 at the end of the file, -1 on a read error.
    int refill();

    UniqueFd fd_;
    uint64_t fileSize_;
    size_t capacity_;
    std::unique_ptr<unsigned char[]> buffer_;
    uint64_t bufferStart_ = 0; // file offset of buffer_[0]
    size_t filled_ = 0;        // valid bytes in buffer_
    size_t cursor_ = 0;        // current position, relative to bufferStart_
};

} // namespace engine
