// Sums the playing channels into the 16-bit stereo output, on the output
// thread.
//
// The set of channels is a published list (PublishedList.h): the window
// thread builds a new list, publishes it and, before freeing the old list (or
// a channel dropped from it, or a DSP list a channel replaced), waits until
// the output thread is no longer inside a block that may still use it
// (quiesce). The output thread never waits and never takes a lock.
#pragma once

#include "CpuMeter.h"
#include "OutputFormat.h"
#include "OutputLevels.h"
#include "PublishedList.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class Channel;

using ChannelList = PublishedList<Channel *>::List;

class Mixer {
public:
    // Sums in pieces of format.blockFrames; the output is stereo
    // (format.channels is 2).
    explicit Mixer(const OutputFormat &format);
    ~Mixer();

    // Output thread: fills frames stereo frames.
    void render(int16_t *out, size_t frames);

    // Window side: the set of channels. A list it replaces may be freed
    // (with any channel only it held) after quiesce().
    PublishedList<Channel *> &channels() { return channels_; }

    // Returns once no block that started before the call is still running.
    // Returns at once when no block is running (output paused, never started
    // or closed), and must not be called on the output thread.
    void quiesce() const;

    // The output volume (0..1), applied after the levels are measured;
    // 1 leaves the output untouched. Read once for each render() call, so a
    // new volume takes effect at the call's first frame; each playing
    // channel's journal hears of it there.
    void setVolume(float volume) { volume_.store(volume, std::memory_order_relaxed); }
    float volume() const { return volume_.load(std::memory_order_relaxed); }

    float cpuPercent() const;
    void resetCpu() { cpu_.reset(); }

    // The levels of every block rendered (window side: collect one caller at a time).
    OutputLevels &levels() { return levels_; }

    // Output frames rendered since the device opened (render() counts them).
    uint64_t framesRendered() const { return framesRendered_.load(std::memory_order_acquire); }

    // Output thread: by atNs (steadyNowNs) the listener had heard `heard`
    // output frames (or what was reckoned before, if that is more), and
    // (when running) hears on at the output rate.
    void reportHeard(uint64_t heard, int64_t atNs, bool running);
    // Any thread: the output frames heard by now (never more than rendered).
    uint64_t heardFrames() const;
    // Window side, while no output runs: a new device starts from frame 0.
    void resetClock();

    // True when some channel in the set plays (or is being moved while it
    // plays). Output thread only, outside render(): it counts as a block for
    // quiesce().
    bool anyPlaying();

private:
    PublishedList<Channel *> channels_;
    // Odd while the output thread is inside a block.
    std::atomic<uint64_t> blockState_{0};
    std::atomic<uint64_t> framesRendered_{0};
    std::atomic<float> volume_{1.0f};
    // What reportHeard() said, under a sequence counter (odd while written).
    std::atomic<uint64_t> heardSequence_{0};
    std::atomic<uint64_t> heard_{0};
    std::atomic<int64_t> heardAtNs_{0};
    std::atomic<bool> heardRunning_{false};
    const OutputFormat format_;
    std::vector<int32_t> mix_;
    std::vector<int16_t> channelBuffer_;
    CpuMeter cpu_;
    OutputLevels levels_;
};

} // namespace engine
