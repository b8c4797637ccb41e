// The handle table: which channels and DSP registrations exist. Used by the
// calling threads only (under the engine's lock); the output thread never
// looks at it.
#pragma once

#include "ChannelKind.h"
#include "Procedures.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace engine {

class Channel;

class ChannelRegistry {
public:
    // A fresh handle, for a channel, a DSP or a sync: never 0, never reused
    // within the run. 0 once the 32-bit range is used up.
    uint32_t newHandle();

    // May throw (and then adds nothing); everything else here never does.
    void add(const std::shared_ptr<Channel> &channel);
    // nullptr when the handle is not a live channel.
    std::shared_ptr<Channel> find(ChannelHandle handle) const;
    // The same, of that source only.
    std::shared_ptr<Channel> find(ChannelHandle handle, ChannelSource source) const;
    // Removes the channel and its DSP and sync registrations from the table.
    std::shared_ptr<Channel> take(ChannelHandle handle);
    // Removes every channel. May throw (and then removes nothing).
    std::vector<std::shared_ptr<Channel>> takeAll();

    // May throw (and then adds nothing).
    void addDsp(DspHandle dsp, ChannelHandle owner);
    // True when dsp is registered on owner.
    bool dspBelongsTo(DspHandle dsp, ChannelHandle owner) const;
    void removeDsp(DspHandle dsp);

    // May throw (and then adds nothing).
    void addSync(SyncHandle sync, ChannelHandle owner);
    bool syncBelongsTo(SyncHandle sync, ChannelHandle owner) const;
    void removeSync(SyncHandle sync);

private:
    uint32_t lastHandle_ = 0;
    std::unordered_map<ChannelHandle, std::shared_ptr<Channel>> channels_;
    std::unordered_map<DspHandle, ChannelHandle> dspOwners_;
    std::unordered_map<SyncHandle, ChannelHandle> syncOwners_;
};

} // namespace engine
