/*
 * Reads and writes whole text files with POSIX calls. Reading accepts only regular files and gives
 * up once more than 64 MiB has arrived. Writing goes to a temporary file in the same directory,
 * which is then renamed onto the path; the temporary file is removed on any failure. Both retry
 * calls interrupted by a signal, and both report errors as one line ending in the system's
 * message.
 */
#include "TextFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t MaxTextBytes = 64u << 20;
} // namespace

bool ReadTextFile(const std::string &path, std::string &text, std::string &error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    struct stat st;
    // Checked on the open descriptor, so a directory or a FIFO is refused before any read is
    // attempted.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = "cannot be read: not a regular file";
        return false;
    }
    std::string read;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::string("cannot be read: ") + std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        read.append(buffer, static_cast<size_t>(n));
        // Checked after each append. A file of exactly 64 MiB passes; one byte more fails at the
        // append that crosses the limit.
        if (read.size() > MaxTextBytes) {
            close(fd);
            error = "too large (more than 64 MiB)";
            return false;
        }
    }
    close(fd);
    // text is replaced only on success; on failure it keeps what it held.
    text.swap(read);
    return true;
}

bool WriteTextFile(const std::string &path, const std::string &text, std::string &error) {
    // mkstemp replaces the six X's in place. Keeping the temporary file beside path keeps the
    // rename within one directory.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = std::string("cannot be written: ") + std::strerror(errno);
        return false;
    }
    // mkstemp creates the file readable by its owner only; this gives the final file the usual
    // 0644 mode.
    fchmod(fd, 0644);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = std::string("cannot be written: ") + std::strerror(errno);
            close(fd);
            unlink(temp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // A failed close can mean the data did not reach the file, so it is treated like a failed
    // write and the target is left untouched.
    if (close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        error = std::string("cannot be written: ") + std::strerror(errno);
        unlink(temp.c_str());
        return false;
    }
    return true;
}
