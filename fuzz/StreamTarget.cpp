// Any bytes opened as a stream (WAV, AIFF, FLAC, Ogg, Opus, MP3, ...) and read
// to the end through a decoding channel: once as a file, once as a pipe
// would bring them (BASS_StreamCreateFileUser, in pieces). The last byte's
// low bit names the file *.mp3, which lets MPEG data behind junk through.
#include "DrainChannel.h"
#include "FuzzInputFile.h"

#include <algorithm>
#include <cstring>

namespace {

struct Piped {
    const uint8_t *data;
    size_t size;
    size_t next = 0;
    int closes = 0;
};

uint32_t ReadPiece(void *buffer, uint32_t length, void *user) {
    Piped &in = *static_cast<Piped *>(user);
    const size_t n = std::min<size_t>({length, 4093, in.size - in.next});
    if (n > 0)
        std::memcpy(buffer, in.data + in.next, n);
    in.next += n;
    return static_cast<uint32_t>(n);
}

void Close(void *user) { ++static_cast<Piped *>(user)->closes; }

void Drain(HSTREAM stream) {
    fuzzsupport::DrainChannel(stream, 1u << 23);
    if (!BASS_StreamFree(stream))
        fuzzsupport::Broken("freeing the stream failed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const bool mp3Name = size > 0 && (data[size - 1] & 1) != 0;
    const std::string path = fuzzsupport::WriteInput(data, size, mp3Name);
    if (HSTREAM stream = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE))
        Drain(stream);

    static const BASS_FILEPROCS procedures = {Close, nullptr, ReadPiece, nullptr};
    Piped piped{data, size};
    if (HSTREAM stream =
            BASS_StreamCreateFileUser(STREAMFILE_BUFFER, BASS_STREAM_DECODE, &procedures, &piped))
        Drain(stream);
    if (piped.closes != 1)
        fuzzsupport::Broken("the input was not closed once");
    return 0;
}
