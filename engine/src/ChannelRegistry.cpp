/*
 * Keeps the handle table: live channel handles mapped to their shared channels, and each DSP and
 * sync handle mapped to the channel it was set on. One counter hands out handles for all three
 * kinds, so no id appears in two maps. take and takeAll drop a channel's DSP and sync entries with
 * it, so a later belongsTo check on those handles fails.
 */
#include "ChannelRegistry.h"

#include "Channel.h"

namespace engine {

namespace {

// Whether owned (a DSP or a sync) is registered on owner.
bool belongsTo(const std::unordered_map<uint32_t, ChannelHandle> &owners, uint32_t owned,
               ChannelHandle owner) {
    // False both for an unknown handle and for one registered on another channel.
    auto it = owners.find(owned);
    return it != owners.end() && it->second == owner;
}

} // namespace

uint32_t ChannelRegistry::newHandle() {
    // The counter stays at UINT32_MAX, so every later call keeps returning 0 rather than wrapping
    // to reuse old handles.
    if (lastHandle_ == UINT32_MAX)
        return 0;
    return ++lastHandle_;
}

void ChannelRegistry::add(const std::shared_ptr<Channel> &channel) {
    // emplace leaves an existing entry in place, so a duplicate handle keeps its first channel.
    channels_.emplace(channel->handle(), channel);
}

std::shared_ptr<Channel> ChannelRegistry::find(ChannelHandle handle) const {
    auto it = channels_.find(handle);
    return it == channels_.end() ? nullptr : it->second;
}

std::shared_ptr<Channel> ChannelRegistry::find(ChannelHandle handle, ChannelSource source) const {
    std::shared_ptr<Channel> channel = find(handle);
    return channel && channel->kind().source == source ? channel : nullptr;
}

std::shared_ptr<Channel> ChannelRegistry::take(ChannelHandle handle) {
    auto it = channels_.find(handle);
    if (it == channels_.end())
        return nullptr;
    std::shared_ptr<Channel> channel = std::move(it->second);
    channels_.erase(it);
    // Scans both owner maps in full, so the cost grows with every registration in the engine, not
    // only this channel's.
    for (auto *owners : {&dspOwners_, &syncOwners_})
        for (auto d = owners->begin(); d != owners->end();) {
            if (d->second == handle)
                d = owners->erase(d);
            else
                ++d;
        }
    return channel;
}

std::vector<std::shared_ptr<Channel>> ChannelRegistry::takeAll() {
    std::vector<std::shared_ptr<Channel>> all;
    all.reserve(channels_.size());
    for (auto &entry : channels_)
        all.push_back(std::move(entry.second));
    // The entries hold moved-from pointers until this clear.
    channels_.clear();
    dspOwners_.clear();
    syncOwners_.clear();
    return all;
}

void ChannelRegistry::addDsp(DspHandle dsp, ChannelHandle owner) { dspOwners_.emplace(dsp, owner); }

bool ChannelRegistry::dspBelongsTo(DspHandle dsp, ChannelHandle owner) const {
    return belongsTo(dspOwners_, dsp, owner);
}

void ChannelRegistry::removeDsp(DspHandle dsp) { dspOwners_.erase(dsp); }

void ChannelRegistry::addSync(SyncHandle sync, ChannelHandle owner) {
    syncOwners_.emplace(sync, owner);
}

bool ChannelRegistry::syncBelongsTo(SyncHandle sync, ChannelHandle owner) const {
    return belongsTo(syncOwners_, sync, owner);
}

void ChannelRegistry::removeSync(SyncHandle sync) { syncOwners_.erase(sync); }

} // namespace engine
