// A file opened for decoding: a regular file that could be opened for
// reading, with its size and its first bytes. Anything else (missing,
// unreadable, a directory, a pipe that would block) is refused before any
// decoding library sees it.
#pragma once

#include "UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace engine {

class SourceFile {
public:
    // Opens path; ok() tells whether it is a readable regular file.
    explicit SourceFile(const char *path);
    SourceFile(const SourceFile &) = delete;
    SourceFile &operator=(const SourceFile &) = delete;

    bool ok() const { return fd_.valid(); }
    uint64_t size() const { return size_; }

    // Reads up to count bytes from offset; returns how many were read
    // (fewer at the end of the file or on a read error).
    size_t readAt(uint64_t offset, void *buffer, size_t count) const;

    // Hands the descriptor over; ok() is false from then on.
    UniqueFd takeDescriptor() { return std::move(fd_); }

private:
    UniqueFd fd_;
    uint64_t size_ = 0;
};

} // namespace engine
