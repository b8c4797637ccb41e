// Any bytes opened as a stream (WAV, AIFF, FLAC, Ogg, Opus, MP3, ...) and read
// to the end through a decoding channel. The last byte's low bit names the
// file *.mp3, which lets MPEG data behind junk through.
#include "DrainChannel.h"
#include "FuzzInputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const bool mp3Name = size > 0 && (data[size - 1] & 1) != 0;
    const std::string path = fuzzsupport::WriteInput(data, size, mp3Name);
    HSTREAM stream = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
    if (stream == 0)
        return 0;
    fuzzsupport::DrainChannel(stream, 1u << 23);
    if (!BASS_StreamFree(stream))
        fuzzsupport::Broken("freeing the stream failed");
    return 0;
}
