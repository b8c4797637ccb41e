// The rates and channel counts a stream's header may claim for us to play
// it. The rate floor is the lowest playback rate the player offers.
#pragma once

namespace engine {

constexpr long kMaxStreamChannels = 64;
constexpr long kMinStreamRate = 100;
constexpr long kMaxStreamRate = 768000;

inline bool playableStreamFormat(long rate, long channels) {
    return channels >= 1 && channels <= kMaxStreamChannels && rate >= kMinStreamRate && rate <= kMaxStreamRate;
}

} // namespace engine
