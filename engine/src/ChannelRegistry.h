// The handle table: which channels and DSP registrations exist. Used by the
// calling threads only (under the engine's lock); the output thread never
// looks at it.
#pragma once

#include "audio_engine.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace engine {

class Channel;

class ChannelRegistry {
public:
    // A fresh handle, for a channel or a DSP: never 0, never reused within
    // the run. 0 once the 32-bit range is used up.
    uint32_t newHandle();

    void add(std::shared_ptr<Channel> channel);
    // nullptr when the handle is not a live channel (of that kind, if
    // ctype is non-zero).
    std::shared_ptr<Channel> find(uint32_t handle, uint32_t ctype = 0) const;
    // Removes the channel and its DSP registrations from the table.
    std::shared_ptr<Channel> take(uint32_t handle);
    std::vector<std::shared_ptr<Channel>> takeAll();

    void addDsp(HDSP dsp, HCHANNEL owner);
    // True when dsp is registered on owner.
    bool dspBelongsTo(HDSP dsp, HCHANNEL owner) const;
    void removeDsp(HDSP dsp);

    void addSync(HSYNC sync, HCHANNEL owner);
    bool syncBelongsTo(HSYNC sync, HCHANNEL owner) const;
    void removeSync(HSYNC sync);

private:
    uint32_t lastHandle_ = 0;
    std::unordered_map<uint32_t, std::shared_ptr<Channel>> channels_;
    std::unordered_map<HDSP, HCHANNEL> dspOwners_;
    std::unordered_map<HSYNC, HCHANNEL> syncOwners_;
};

} // namespace engine
