// Reads a decoding channel to its end, as eqrender does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "audio_engine.h"

namespace fuzzsupport {

// A broken expectation: said, then the fuzzer sees a crash.
[[noreturn]] inline void Broken(const char *what, unsigned long long a = 0, unsigned long long b = 0) {
    std::fprintf(stderr, "broken: %s (%llu, %llu)\n", what, a, b);
    std::abort();
}

// Pulls blocks with BASS_ChannelGetData until the channel ends or maxFrames
// have come (a bound that keeps one input from taking minutes). Aborts when
// the engine breaks its contract: more bytes than asked for, a part of a
// frame, or a failure other than the end (0 bytes or -1 with BASS_ERROR_ENDED).
inline uint64_t DrainChannel(HCHANNEL channel, uint64_t maxFrames) {
    // eqrender's default block: 2048 frames of up to 8 channels (7.1, the
    // most the engine opens).
    constexpr uint32_t BlockFrames = 2048;
    constexpr uint32_t MaxChannels = 8;
    static int16_t buffer[BlockFrames * MaxChannels];
    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(channel, &info) || info.chans == 0 || info.freq == 0)
        Broken("channel information", info.chans, info.freq);
    const uint32_t frameBytes = info.chans * 2;
    if (info.chans > MaxChannels)
        Broken("more channels than a stream may have", info.chans);
    const uint32_t request = BlockFrames * frameBytes;
    uint64_t frames = 0;
    while (frames < maxFrames) {
        uint32_t got = BASS_ChannelGetData(channel, buffer, request);
        if (got == ~uint32_t(0) || got == 0) { // the end, said either way
            if (BASS_ErrorGetCode() != BASS_ERROR_ENDED)
                Broken("reading failed other than at the end", static_cast<unsigned>(BASS_ErrorGetCode()), frames);
            break;
        }
        if (got > request || got % frameBytes != 0)
            Broken("bytes delivered for a request", got, request);
        frames += got / frameBytes;
    }
    return frames;
}

} // namespace fuzzsupport
