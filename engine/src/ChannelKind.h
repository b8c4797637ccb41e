// What a channel is: where its frames come from, and whether the engine plays
// it or its caller reads it (a decoding channel). Fixed when it is opened.
#pragma once

namespace engine {

enum class ChannelSource {
    Stream, // a sound file at its own rate and channel count
    Module, // a tracker module rendered as stereo
};

enum class ChannelUse {
    Playing,  // mixed to the output by the engine's thread
    Decoding, // never played: read through the DSP chain by its caller
};

struct ChannelKind {
    ChannelSource source;
    ChannelUse use;
};

} // namespace engine
