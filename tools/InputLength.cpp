#include "InputLength.h"

#include <sndfile.h>

#include "audio_engine.h"

InputLength ReadInputLength(const std::string &path) {
    InputLength length;
    if (path == "-")
        return length; // a stream from stdin promises nothing
    uint64_t frames = 0;
    int unwritten = 0;
    if (BASS_StreamGetHeaderLength(path.c_str(), &frames, &unwritten)) {
        length.unwrittenLength = unwritten != 0;
        length.headerFrames = frames;
        return length;
    }
    if (BASS_ErrorGetCode() != BASS_ERROR_FORMAT)
        return length; // not a regular file that can be read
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
