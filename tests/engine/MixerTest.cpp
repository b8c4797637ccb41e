// The mixer on its own, with channels that play samples held in memory: what
// it hands out is the saturated 16-bit sum of the playing channels (a mono
// channel on both sides), silence after a channel's end, and the frames of a
// channel that plays alone exactly as they are.
#include "Channel.h"
#include "MemoryDecoder.h"
#include "Mixer.h"
#include "OutputFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using Samples = std::vector<int16_t>;

Samples Ramp(size_t count, int32_t start, int32_t step) {
    Samples s(count);
    for (size_t i = 0; i < count; ++i)
        s[i] = static_cast<int16_t>((start + step * static_cast<int32_t>(i)) % 65536 - 32768);
    return s;
}

struct Source {
    Samples samples;
    uint32_t chans;
    bool playing;
};

// frames output frames of the mixer with the given channels in the list, in order.
Samples Mixed(const std::vector<Source> &sources, size_t frames) {
    engine::Mixer mixer(engine::kOutputFormat);
    std::vector<std::unique_ptr<engine::Channel>> channels;
    auto list = std::make_unique<engine::ChannelList>();
    for (const Source &s : sources) {
        channels.push_back(std::make_unique<engine::Channel>(
            static_cast<engine::ChannelHandle>(channels.size() + 1),
            engine::ChannelKind{engine::ChannelSource::Stream, engine::ChannelUse::Playing}, 0,
            std::make_unique<enginetest::MemoryDecoder>(s.samples, s.chans)));
        if (s.playing)
            channels.back()->start();
        list->push_back(channels.back().get());
    }
    mixer.channels().publish(std::move(list));
    Samples out(frames * 2, 12345); // anything the mixer leaves unwritten shows
    mixer.render(out.data(), frames);
    mixer.channels().publish(nullptr);
    return out;
}

// The same by the formula: each playing channel's frames (a mono sample on
// both sides), summed and saturated.
Samples Summed(const std::vector<Source> &sources, size_t frames) {
    std::vector<int32_t> sum(frames * 2, 0);
    for (const Source &s : sources) {
        if (!s.playing)
            continue;
        for (size_t f = 0; f < frames && f < s.samples.size() / s.chans; ++f) {
            sum[2 * f] += s.samples[f * s.chans];
            sum[2 * f + 1] += s.samples[f * s.chans + (s.chans == 1 ? 0 : 1)];
        }
    }
    Samples out(frames * 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
    return out;
}

} // namespace

TEST(Mixer, HandsOutTheSaturatedSumOfThePlayingChannels) {
    // Three blocks of the mixer and a part of one; a channel of 1500 frames
    // ends inside the second.
    const size_t frames = 3 * engine::kOutputFormat.blockFrames + 100;
    const Source longStereo{Ramp(frames * 2, 7, 389), 2, true};
    const Source shortStereo{Ramp(1500 * 2, 30001, 977), 2, true};
    const Source mono{Ramp(frames, 1234, 4099), 1, true};
    const Source paused{Ramp(frames * 2, 99, 13), 2, false};
    const struct {
        const char *name;
        std::vector<Source> sources;
    } rows[] = {
        {"nothing", {}},
        {"only a paused channel", {paused}},
        {"one stereo channel", {longStereo}},
        {"one that ends", {shortStereo}},
        {"paused before the one playing", {paused, shortStereo}},
        {"two stereo channels", {longStereo, shortStereo}},
        {"the first one ends", {shortStereo, longStereo}},
        {"mono alone", {mono}},
        {"mono, then stereo", {mono, longStereo}},
        {"stereo, then mono", {shortStereo, mono}},
        {"three", {longStereo, mono, shortStereo}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Mixed(row.sources, frames), Summed(row.sources, frames));
    }
}
