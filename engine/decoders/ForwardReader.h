// An input that only goes forward, read as the decoding libraries read files.
//
// While a stream is being opened its first bytes are kept, so that the
// format can be recognised from them and the libraries may go back into them
// as they parse a header (libsndfile jumps back and forth in it). Once the
// stream is open only what is still ahead is kept: the reading goes forward
// from there, and a seek can only skip ahead. The length is never known: a
// seek from the end fails, and so does one far ahead of what has arrived
// (a library looking for a last page at the end of an endless pipe).
#pragma once

#include "ForwardInput.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/types.h>
#include <vector>

namespace engine {

class ForwardReader {
public:
    // At most this much of the input's start is kept while it is opened.
    static constexpr size_t kMaxKeptBytes = size_t(16) << 20;
    // A seek may skip at most this far ahead of the bytes that have arrived.
    static constexpr uint64_t kMaxSkipBytes = uint64_t(1) << 20;
    // The length the libraries are told while it is not known, and where a
    // read finds nothing more while the stream is opened.
    static constexpr uint64_t kPastTheEnd = uint64_t(INT64_MAX);

    explicit ForwardReader(std::unique_ptr<ForwardInput> input);
    ForwardReader(const ForwardReader &) = delete;
    ForwardReader &operator=(const ForwardReader &) = delete;

    // Up to count bytes from offset, kept for the libraries that read them
    // after; fewer at the end of the input (or of what may be kept).
    std::vector<unsigned char> peek(uint64_t offset, size_t count);
    // The input's length once its end has arrived, else kPastTheEnd.
    uint64_t knownLength() const { return ended_ ? arrived_ : kPastTheEnd; }
    // True when the input could not be read at all (nothing arrived).
    bool unreadable() const { return failed_ && arrived_ == 0; }
    // True when keeping the first bytes ran out of memory: the library that
    // read them saw an input that broke off.
    bool outOfMemory() const { return outOfMemory_; }

    // Like read(2) at the current position: 0 at the end, -1 when the bytes
    // there are gone (behind what is kept) or the input cannot be read.
    ssize_t read(void *destination, size_t count);
    // Like lseek(2) with SEEK_SET or SEEK_CUR; -1 for SEEK_END, for a place
    // behind what is kept and for one too far ahead.
    int64_t seek(int64_t offset, int whence);
    int64_t tell() const { return static_cast<int64_t>(position_); }

    // The stream is open: from now on bytes behind the position are let go,
    // and reading allocates nothing (it may run while memory is short).
    // Allocates the buffer's room; throws std::bad_alloc.
    void stopKeeping();

private:
    // While keeping: reads from the input until it has arrived up to end
    // (or the input ends), never beyond kMaxKeptBytes. False when it could
    // not get there.
    bool arriveUpTo(uint64_t end);
    // Reads up to count bytes of the input into into, the buffer's room
    // after its first bufferedBefore bytes, and sizes the buffer to what came.
    ssize_t receive(unsigned char *into, size_t count, size_t bufferedBefore);
    // read() once the stream is open: through the buffer's fixed room.
    ssize_t readOn(unsigned char *destination, size_t count);
    uint64_t bufferEnd() const { return bufferStart_ + buffer_.size(); }

    std::unique_ptr<ForwardInput> input_;
    std::vector<unsigned char> buffer_; // the input's bytes from bufferStart_ on
    uint64_t bufferStart_ = 0;
    uint64_t arrived_ = 0; // bytes read from the input so far
    uint64_t position_ = 0;
    bool keeping_ = true;
    bool ended_ = false;
    bool failed_ = false;
    bool outOfMemory_ = false;
};

} // namespace engine
