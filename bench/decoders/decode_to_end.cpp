// Decodes a file as a stream to its end, as the engine's output thread
// would, and prints how many frames came. With a second argument the
// samples are written there as raw 16-bit little-endian.
#include "Decoder.h"

#include <cstdio>
#include <vector>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [RAW_OUT]\n", argv[0]);
        return 2;
    }
    engine::DecoderError error = engine::DecoderError::None;
    auto decoder = engine::openStreamDecoder(argv[1], error);
    if (!decoder) {
        std::fprintf(stderr, "cannot open %s: error %d\n", argv[1], static_cast<int>(error));
        return 1;
    }
    const size_t blockFrames = 1024; // an output period's worth
    std::vector<int16_t> block(blockFrames * decoder->channelCount());
    std::FILE *out = argc > 2 ? std::fopen(argv[2], "wb") : nullptr;
    unsigned long long frames = 0;
    for (size_t got; (got = decoder->read(block.data(), blockFrames)) > 0;) {
        frames += got;
        if (out != nullptr)
            std::fwrite(block.data(), 2 * decoder->channelCount(), got, out);
    }
    if (out != nullptr)
        std::fclose(out);
    std::printf("%llu frames, %u Hz, %u channels\n", frames, decoder->sampleRate(), decoder->channelCount());
    return 0;
}
