// The DSP procedures registered on one channel, ordered by priority (higher
// first) and, for equal priorities, by the order they were set.
//
// The list is immutable once published: a change builds a new list and swaps
// an atomic pointer. The thread that runs the chain only loads that pointer,
// so it never waits and never allocates. The caller that changed the list
// gets the old one back and frees it once the running thread can no longer be
// reading it.
#pragma once

#include "audio_engine.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

struct DspEntry {
    HDSP handle;
    DSPPROC *proc;
    void *user;
    int priority;
};

using DspList = std::vector<DspEntry>;

class DspChain {
public:
    DspChain() = default;
    ~DspChain();
    DspChain(const DspChain &) = delete;
    DspChain &operator=(const DspChain &) = delete;

    // Runs every procedure on the block, in order. Lock-free.
    void run(HCHANNEL channel, int16_t *samples, uint32_t bytes) const;

    // Writers (serialised by the caller). Each returns the list that was
    // replaced; free it only when no reader can hold it any more.
    std::unique_ptr<const DspList> add(const DspEntry &entry);
    // found is false (and nothing changes) when the handle is not in the chain.
    std::unique_ptr<const DspList> remove(HDSP handle, bool &found);

private:
    std::atomic<const DspList *> current_{nullptr};
};

} // namespace engine
