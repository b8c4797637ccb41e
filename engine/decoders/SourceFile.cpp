#include "SourceFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

SourceFile::SourceFile(const char *path) {
    if (path == nullptr || *path == '\0')
        return;
    // Check the kind first: opening a FIFO for reading would block.
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    size_ = static_cast<uint64_t>(st.st_size);
}

SourceFile::~SourceFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

size_t SourceFile::readAt(uint64_t offset, void *buffer, size_t count) const {
    size_t done = 0;
    auto *bytes = static_cast<unsigned char *>(buffer);
    while (fd_ >= 0 && done < count) {
        ssize_t n = ::pread(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

int SourceFile::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

} // namespace engine
