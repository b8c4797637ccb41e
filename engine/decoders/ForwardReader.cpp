#include "ForwardReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace engine {

namespace {

// Bytes asked of the input at a time.
constexpr size_t kChunkBytes = 64 * 1024;

} // namespace

ForwardReader::ForwardReader(std::unique_ptr<ForwardInput> input) : input_(std::move(input)) {}

bool ForwardReader::arriveUpTo(uint64_t end) {
    if (end > kMaxKeptBytes)
        end = kMaxKeptBytes;
    while (arrived_ < end && !ended_) {
        const size_t old = buffer_.size();
        buffer_.resize(old + static_cast<size_t>(std::min<uint64_t>(kChunkBytes, end - arrived_)));
        if (receive(buffer_.data() + old, buffer_.size() - old, old) <= 0)
            break;
    }
    return arrived_ >= end;
}

ssize_t ForwardReader::receive(unsigned char *into, size_t count, size_t bufferedBefore) {
    const ssize_t n = input_ ? input_->read(into, count) : 0;
    buffer_.resize(bufferedBefore + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n <= 0) {
        ended_ = true;
        failed_ = n < 0;
        return n;
    }
    arrived_ += static_cast<uint64_t>(n);
    return n;
}

std::vector<unsigned char> ForwardReader::peek(uint64_t offset, size_t count) {
    arriveUpTo(offset + count);
    std::vector<unsigned char> bytes;
    if (offset < bufferStart_ || offset >= arrived_)
        return bytes;
    const size_t have = static_cast<size_t>(std::min<uint64_t>(count, arrived_ - offset));
    const auto from = buffer_.begin() + static_cast<std::ptrdiff_t>(offset - bufferStart_);
    bytes.assign(from, from + static_cast<std::ptrdiff_t>(have));
    return bytes;
}

ssize_t ForwardReader::read(void *destination, size_t count) {
    if (position_ < bufferStart_)
        return -1;
    if (count == 0)
        return 0;
    if (!keeping_)
        return readOn(static_cast<unsigned char *>(destination), count);
    // Called from inside the decoding libraries: no exception may leave.
    try {
        arriveUpTo(position_ + count);
    } catch (...) {
        ended_ = failed_ = outOfMemory_ = true;
        return -1;
    }
    if (position_ >= arrived_) {
        // Nothing more while opening (the input's end, or all that may be
        // kept): the position goes to the end of the unbounded length the
        // libraries were told, so that a header parser looking for more
        // chunks stops as it does at the end of a file, instead of reading
        // nothing for ever.
        position_ = kPastTheEnd;
        return failed_ ? -1 : 0;
    }
    const size_t have = static_cast<size_t>(std::min<uint64_t>(count, arrived_ - position_));
    std::memcpy(destination, buffer_.data() + (position_ - bufferStart_), have);
    position_ += have;
    return static_cast<ssize_t>(have);
}

ssize_t ForwardReader::readOn(unsigned char *destination, size_t count) {
    // The buffer's room was set aside by stopKeeping: nothing is allocated.
    const size_t room = buffer_.capacity();
    size_t done = 0;
    while (done < count) {
        if (position_ < arrived_) {
            const size_t n =
                static_cast<size_t>(std::min<uint64_t>(count - done, arrived_ - position_));
            std::memcpy(destination + done, buffer_.data() + (position_ - bufferStart_), n);
            position_ += n;
            done += n;
            continue;
        }
        // Everything buffered is behind the position now.
        buffer_.clear();
        bufferStart_ = arrived_;
        if (ended_)
            break;
        // Up to the position (bytes a seek skipped, dropped at the next
        // turn), or the next bufferful.
        const uint64_t gap = position_ - arrived_;
        const size_t want = gap > 0 ? static_cast<size_t>(std::min<uint64_t>(gap, room)) : room;
        buffer_.resize(want);
        if (receive(buffer_.data(), want, 0) <= 0)
            break;
    }
    if (done == 0 && failed_)
        return -1;
    return static_cast<ssize_t>(done);
}

int64_t ForwardReader::seek(int64_t offset, int whence) {
    int64_t base;
    if (whence == SEEK_SET)
        base = 0;
    else if (whence == SEEK_CUR)
        base = static_cast<int64_t>(position_);
    else
        return -1; // the end is not known
    if (offset < 0 ? base < -offset : offset > INT64_MAX - base)
        return -1;
    const auto target = static_cast<uint64_t>(base + offset);
    if (target < bufferStart_ || target > arrived_ + kMaxSkipBytes)
        return -1;
    position_ = target;
    return static_cast<int64_t>(position_);
}

void ForwardReader::stopKeeping() {
    keeping_ = false;
    const uint64_t behind = std::min(position_, arrived_) - bufferStart_;
    std::vector<unsigned char> ahead;
    ahead.reserve(std::max<size_t>(buffer_.size() - static_cast<size_t>(behind), kChunkBytes));
    ahead.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(behind), buffer_.end());
    buffer_.swap(ahead);
    bufferStart_ += behind;
}

} // namespace engine
