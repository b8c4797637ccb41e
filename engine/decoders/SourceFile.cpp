/*
 * Accepts a path only when it names a regular file, checking once before open and again on the
 * opened descriptor. Reads then use pread at absolute offsets, so they leave the descriptor's file
 * position untouched.
 */
#include "SourceFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace engine {

SourceFile::SourceFile(const char *path) {
    if (path == nullptr || *path == '\0')
        return;
    // Check the kind first: opening a FIFO for reading would block.
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    // With O_NONBLOCK, a path swapped for a FIFO after stat does not block here, and the fstat
    // check refuses it.
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    fd_ = std::move(fd);
    size_ = static_cast<uint64_t>(st.st_size);
}

size_t SourceFile::readAt(uint64_t offset, void *buffer, size_t count) const {
    size_t done = 0;
    auto *bytes = static_cast<unsigned char *>(buffer);
    while (fd_.valid() && done < count) {
        ssize_t n =
            ::pread(fd_.get(), bytes + done, count - done, static_cast<off_t>(offset + done));
        // An interrupted read is retried; a return of 0 (end of file) or any other error stops the
        // loop.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

} // namespace engine
