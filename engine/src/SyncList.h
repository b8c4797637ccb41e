// The sync procedures set on one channel. A published list
// (PublishedList.h), like the DSP chain: the thread that fires the syncs
// never waits and never allocates.
#pragma once

#include "Procedures.h"
#include "PublishedList.h"

#include <cstdint>
#include <memory>

namespace engine {

struct SyncEntry {
    SyncHandle handle;
    SyncEvent event;
    SyncProcedure *proc;
    void *user;
};

class SyncList : public PublishedList<SyncEntry> {
public:
    // Calls every procedure set for this event. Lock-free.
    void fire(ChannelHandle channel, SyncEvent event, uint32_t data) const {
        const List *list = load();
        if (!list)
            return;
        for (const SyncEntry &e : *list)
            if (e.event == event)
                e.proc(e.handle, channel, data, e.user);
    }

    // Writer: the next list with entry last (to publish()).
    std::unique_ptr<const List> withAdded(const SyncEntry &entry) const {
        return withAppended(entry);
    }
    // Writer: the next list without sync.
    std::unique_ptr<const List> withRemoved(SyncHandle sync) const {
        return without([sync](const SyncEntry &e) { return e.handle == sync; });
    }
};

} // namespace engine
