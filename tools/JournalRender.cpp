/*
 * Replays a journal block by block into a PcmOutput. The output type comes from the control, else
 * from the output's extension, else raw for stdout. The replay's runtime errors are rethrown as
 * RenderFailure, and cancellation is checked before each block. Progress is reported about once
 * per second of output, and once more at the end if needed.
 */
#include "JournalRender.h"

#include <stdexcept>
#include <vector>

#include "JournalReplay.h"
#include "PcmOutput.h"

void RenderJournal(const Journal &journal, const std::string &output,
                   const JournalRenderControl &control) {
    std::unique_ptr<JournalReplay> replay;
    try {
        replay = std::make_unique<JournalReplay>(journal);
    } catch (const std::runtime_error &e) {
        throw RenderFailure(e.what());
    }
    const uint64_t total = replay->TotalFrames();
    // A block size of 0 means 4096.
    const uint32_t BlockFrames = control.blockFrames > 0 ? control.blockFrames : 4096;
    OutputType type = OutputType::Raw;
    if (control.type) {
        type = *control.type;
    } else if (output != "-") {
        const std::optional<OutputType> byName = OutputTypeOfPath(output);
        if (!byName)
            throw RenderFailure("cannot tell what to write from the name '" + output +
                                "': the types are " + OutputTypeNames());
        type = *byName;
    }
    PcmOutput out(output, type, control.quality, replay->Rate(), BlockFrames);
    uint64_t done = 0, reported = 0;
    for (;;) {
        if (control.cancel && control.cancel->load(std::memory_order_relaxed))
            throw JournalRenderCancelled{};
        // Next writes straight into the room the output reserved, and Commit adds only the frames
        // it gave.
        auto *room = reinterpret_cast<int16_t *>(out.Reserve(BlockFrames));
        size_t got = 0;
        try {
            got = replay->Next(room, BlockFrames);
        } catch (const std::runtime_error &e) {
            throw RenderFailure(e.what());
        }
        if (got == 0)
            break;
        out.Commit(static_cast<uint32_t>(got));
        done += got;
        // Reports once at least Rate() frames have passed since the last report, or the total is
        // reached.
        if (control.progress && (done - reported >= replay->Rate() || done == total)) {
            control.progress(done, total);
            reported = done;
        }
    }
    out.Finish();
    // Reports the final count unless the last block already did.
    if (control.progress && reported != done)
        control.progress(done, total);
}
