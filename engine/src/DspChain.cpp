#include "DspChain.h"

#include <algorithm>

namespace engine {

DspChain::~DspChain() { delete current_.load(); }

void DspChain::run(HCHANNEL channel, int16_t *samples, uint32_t bytes) const {
    const DspList *list = current_.load(std::memory_order_seq_cst);
    if (!list)
        return;
    for (const DspEntry &e : *list)
        e.proc(e.handle, channel, samples, bytes, e.user);
}

std::unique_ptr<const DspList> DspChain::add(const DspEntry &entry) {
    const DspList *old = current_.load();
    auto next = std::make_unique<DspList>();
    if (old)
        *next = *old;
    // After every entry of the same or a higher priority: equal priorities
    // keep the order in which they were set.
    auto pos = std::find_if(next->begin(), next->end(),
                            [&](const DspEntry &e) { return e.priority < entry.priority; });
    next->insert(pos, entry);
    current_.store(next.release(), std::memory_order_seq_cst);
    return std::unique_ptr<const DspList>(old);
}

std::unique_ptr<const DspList> DspChain::remove(HDSP handle, bool &found) {
    const DspList *old = current_.load();
    found = false;
    if (!old)
        return nullptr;
    auto next = std::make_unique<DspList>();
    next->reserve(old->size());
    for (const DspEntry &e : *old) {
        if (e.handle == handle)
            found = true;
        else
            next->push_back(e);
    }
    if (!found)
        return nullptr;
    const DspList *published = next->empty() ? nullptr : next.release();
    current_.store(published, std::memory_order_seq_cst);
    return std::unique_ptr<const DspList>(old);
}

} // namespace engine
