// Any bytes loaded as a tracker module and read to the end of one pass
// through a decoding channel, with and without volume ramping.
#include "DrainChannel.h"
#include "FuzzInputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = fuzzsupport::WriteInput(data, size, false);
    const uint32_t flags = BASS_STREAM_DECODE | (size > 0 && (data[size - 1] & 1) ? BASS_MUSIC_RAMP : 0u);
    HMUSIC music = BASS_MusicLoad(0, path.c_str(), 0, 0, flags, 44100);
    if (music == 0)
        return 0;
    // One pass of a module can be long; ten seconds of sound cover every
    // pattern of a small one and keep the runs quick.
    fuzzsupport::DrainChannel(music, 10u * 44100u);
    if (!BASS_MusicFree(music))
        fuzzsupport::Broken("freeing the module failed");
    return 0;
}
