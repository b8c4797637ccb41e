// The sync procedures set on one channel. Like the DSP chain, the list is
// immutable once published: a change builds a new list and swaps an atomic
// pointer, so the thread that fires the syncs never waits and never
// allocates; the caller frees the old list once no renderer can hold it.
#pragma once

#include "audio_engine.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

struct SyncEntry {
    HSYNC handle;
    uint32_t type;
    SYNCPROC *proc;
    void *user;
};

using SyncEntries = std::vector<SyncEntry>;

class SyncList {
public:
    SyncList() = default;
    ~SyncList() { delete current_.load(); }
    SyncList(const SyncList &) = delete;
    SyncList &operator=(const SyncList &) = delete;

    // Calls every procedure of this type. Lock-free.
    void fire(HCHANNEL channel, uint32_t type, uint32_t data) const {
        const SyncEntries *list = current_.load(std::memory_order_seq_cst);
        if (!list)
            return;
        for (const SyncEntry &e : *list)
            if (e.type == type)
                e.proc(e.handle, channel, data, e.user);
    }

    // Writers (serialised by the caller) return the list that was replaced.
    std::unique_ptr<const SyncEntries> add(const SyncEntry &entry) {
        const SyncEntries *old = current_.load();
        auto next = std::make_unique<SyncEntries>();
        if (old)
            *next = *old;
        next->push_back(entry);
        current_.store(next.release(), std::memory_order_seq_cst);
        return std::unique_ptr<const SyncEntries>(old);
    }

    std::unique_ptr<const SyncEntries> remove(HSYNC handle) {
        const SyncEntries *old = current_.load();
        if (!old)
            return nullptr;
        auto next = std::make_unique<SyncEntries>();
        for (const SyncEntry &e : *old)
            if (e.handle != handle)
                next->push_back(e);
        const SyncEntries *published = next->empty() ? nullptr : next.release();
        current_.store(published, std::memory_order_seq_cst);
        return std::unique_ptr<const SyncEntries>(old);
    }

private:
    std::atomic<const SyncEntries *> current_{nullptr};
};

} // namespace engine
