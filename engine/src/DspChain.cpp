#include "DspChain.h"

namespace engine {

void DspChain::run(const List *list, ChannelHandle channel, int16_t *samples, uint32_t bytes) {
    if (!list)
        return;
    for (const DspEntry &e : *list)
        e.proc(e.handle, channel, samples, bytes, e.user);
}

std::unique_ptr<const DspChain::List> DspChain::withAdded(const DspEntry &entry) const {
    // After every entry of the same or a higher priority: equal priorities
    // keep the order in which they were set.
    return withInserted(entry, [&](const DspEntry &e) { return e.priority < entry.priority; });
}

std::unique_ptr<const DspChain::List> DspChain::withRemoved(DspHandle dsp) const {
    return without([dsp](const DspEntry &e) { return e.handle == dsp; });
}

} // namespace engine
