#include "InputLength.h"

#include "SoundHeader.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

InputLength ReadInputLength(const std::string &path) {
    InputLength length;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return length;
    struct stat st;
    std::vector<unsigned char> head(64 * 1024);
    ssize_t got = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? pread(fd, head.data(), head.size(), 0) : -1;
    close(fd);
    if (got <= 0)
        return length;
    head.resize(static_cast<size_t>(got));

    engine::SoundHeader header;
    if (engine::readSoundHeader(head.data(), head.size(), header)) {
        length.unwrittenLength = engine::hasUnwrittenLength(header, static_cast<uint64_t>(st.st_size));
        length.headerFrames = header.claimedFrames;
        return length;
    }
    // FLAC gives its length in the stream information block, which
    // libsndfile reports as is.
    SF_INFO info{};
    if (SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info)) {
        if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC && info.frames > 0)
            length.headerFrames = static_cast<uint64_t>(info.frames);
        sf_close(file);
    }
    return length;
}
