#include "ChannelRegistry.h"

#include "Channel.h"

namespace engine {

uint32_t ChannelRegistry::newHandle() {
    if (lastHandle_ == UINT32_MAX)
        return 0;
    return ++lastHandle_;
}

void ChannelRegistry::add(std::shared_ptr<Channel> channel) {
    const uint32_t h = channel->handle();
    channels_.emplace(h, std::move(channel));
}

std::shared_ptr<Channel> ChannelRegistry::find(uint32_t handle, uint32_t ctype) const {
    auto it = channels_.find(handle);
    if (it == channels_.end())
        return nullptr;
    if (ctype != 0 && it->second->ctype() != ctype)
        return nullptr;
    return it->second;
}

std::shared_ptr<Channel> ChannelRegistry::take(uint32_t handle) {
    auto it = channels_.find(handle);
    if (it == channels_.end())
        return nullptr;
    std::shared_ptr<Channel> channel = std::move(it->second);
    channels_.erase(it);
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
    channels_.clear();
    dspOwners_.clear();
    syncOwners_.clear();
    return all;
}

void ChannelRegistry::addDsp(HDSP dsp, HCHANNEL owner) { dspOwners_[dsp] = owner; }

bool ChannelRegistry::dspBelongsTo(HDSP dsp, HCHANNEL owner) const {
    auto it = dspOwners_.find(dsp);
    return it != dspOwners_.end() && it->second == owner;
}

void ChannelRegistry::removeDsp(HDSP dsp) { dspOwners_.erase(dsp); }

} // namespace engine

namespace engine {

void ChannelRegistry::addSync(HSYNC sync, HCHANNEL owner) { syncOwners_[sync] = owner; }

bool ChannelRegistry::syncBelongsTo(HSYNC sync, HCHANNEL owner) const {
    auto it = syncOwners_.find(sync);
    return it != syncOwners_.end() && it->second == owner;
}

void ChannelRegistry::removeSync(HSYNC sync) { syncOwners_.erase(sync); }

} // namespace engine
