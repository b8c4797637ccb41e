// The rates and channel counts a stream's header may claim for us to play
// it. The rate floor is the lowest playback rate the player offers. The
// channel limit is also the mixer's: it sums up to this many channels a frame
// (the first two go to the speakers), so a source with more is refused when
// it is opened rather than left playing unheard.
#pragma once

namespace engine {

constexpr long kMaxStreamChannels = 8; // 7.1
constexpr long kMinStreamRate = 100;
constexpr long kMaxStreamRate = 768000;

inline bool playableStreamFormat(long rate, long channels) {
    return channels >= 1 && channels <= kMaxStreamChannels && rate >= kMinStreamRate && rate <= kMaxStreamRate;
}

} // namespace engine
