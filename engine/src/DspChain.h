// The DSP procedures registered on one channel, ordered by priority (higher
// first) and, for equal priorities, by the order they were set. A published
// list (PublishedList.h): the thread that runs the chain never waits and
// never allocates.
#pragma once

#include "Procedures.h"
#include "PublishedList.h"

#include <cstdint>
#include <memory>

namespace engine {

struct DspEntry {
    DspHandle handle;
    DspProcedure *proc;
    void *user;
    int priority;
};

class DspChain : public PublishedList<DspEntry> {
public:
    // Runs every procedure on the block, in order. Lock-free.
    void run(ChannelHandle channel, int16_t *samples, uint32_t bytes) const {
        run(load(), channel, samples, bytes);
    }
    // The same with the list already loaded (nullptr: empty).
    static void run(const List *list, ChannelHandle channel, int16_t *samples, uint32_t bytes);

    // Writer: the next list with entry in its place (to publish()).
    std::unique_ptr<const List> withAdded(const DspEntry &entry) const;
    // Writer: the next list without dsp.
    std::unique_ptr<const List> withRemoved(DspHandle dsp) const;
};

} // namespace engine
