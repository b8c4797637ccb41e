/*
 * Serves reads from one buffer that is refilled with pread at the buffer's own file offset, so the
 * descriptor's offset is never used. bufferStart_ plus cursor_ is the logical position. refill
 * moves bufferStart_ to that position and reads up to a whole capacity there. seek only moves the
 * position, and keeps the buffer when the target lies within its filled bytes.
 */
#include "BufferedFileReader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <unistd.h>
#include <utility>

namespace engine {

BufferedFileReader::BufferedFileReader(UniqueFd fd, uint64_t fileSize, size_t bufferBytes) noexcept
    : fd_(std::move(fd)), fileSize_(fileSize), capacity_(bufferBytes > 0 ? bufferBytes : 1),
      buffer_(new (std::nothrow) unsigned char[capacity_]) {}

int BufferedFileReader::refill() {
    bufferStart_ += cursor_;
    cursor_ = 0;
    filled_ = 0;
    if (!fd_.valid() || !buffer_)
        return -1;
    // A position beyond what off_t can hold reads as the end of the file instead of being passed
    // on as a negative offset.
    if (bufferStart_ > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        return 0;
    for (;;) {
        ssize_t n = ::pread(fd_.get(), buffer_.get(), capacity_, static_cast<off_t>(bufferStart_));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        filled_ = static_cast<size_t>(n);
        return n > 0 ? 1 : 0;
    }
}

ssize_t BufferedFileReader::read(void *destination, size_t count) {
    if (count > static_cast<size_t>(std::numeric_limits<ssize_t>::max()))
        count = static_cast<size_t>(std::numeric_limits<ssize_t>::max());
    auto *out = static_cast<unsigned char *>(destination);
    size_t done = 0;
    while (done < count) {
        if (cursor_ >= filled_) {
            const int state = refill();
            // A read error is reported only when nothing was copied; after
            // a short read the next call reports it.
            if (state < 0 && done == 0)
                return -1;
            if (state <= 0)
                break;
        }
        size_t chunk = filled_ - cursor_;
        if (chunk > count - done)
            chunk = count - done;
        std::memcpy(out + done, buffer_.get() + cursor_, chunk);
        cursor_ += chunk;
        done += chunk;
    }
    return static_cast<ssize_t>(done);
}

off_t BufferedFileReader::seek(off_t offset, int whence) {
    const uint64_t position = bufferStart_ + cursor_;
    int64_t base;
    switch (whence) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = static_cast<int64_t>(position);
        break;
    case SEEK_END:
        base = static_cast<int64_t>(fileSize_);
        break;
    default:
        return -1;
    }
    // Refuses a sum that would overflow int64_t or fall before the start. For example, SEEK_CUR at
    // 10 with offset -20 gives -10, which is refused.
    if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) || base + offset < 0)
        return -1;
    const uint64_t target = static_cast<uint64_t>(base + offset);
    // The end of the filled bytes counts as inside. cursor_ then equals filled_, and the next read
    // refills from exactly that point.
    if (target >= bufferStart_ && target <= bufferStart_ + filled_) {
        cursor_ = static_cast<size_t>(target - bufferStart_);
    } else {
        bufferStart_ = target;
        cursor_ = 0;
        filled_ = 0;
    }
    return static_cast<off_t>(target);
}

} // namespace engine
