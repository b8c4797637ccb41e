// Renders a listening journal to a file, as eqrender --journal and the
// window's "Render what you heard..." do: the output is written through
// PcmOutput (its type by OUTPUT's extension unless given), into a temporary file beside
// OUTPUT that is renamed onto it only when the render is complete.
//
// Runs on any thread (a worker thread of the window: it never touches the
// window's stages or channel), as fast as the machine allows.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Journal.h"
#include "OutputType.h"

struct JournalRenderControl {
    // Called on the rendering thread now and then (at least every second of
    // output) with the frames done and the frames in all; may be empty.
    std::function<void(uint64_t done, uint64_t total)> progress;
    // When set and it becomes true, the render stops soon and throws
    // JournalRenderCancelled; nothing is left at OUTPUT.
    const std::atomic<bool> *cancel = nullptr;
    // Frames asked of the replay at a time (the output is the same for any).
    uint32_t blockFrames = 4096;
    // What to write (as eqrender's -t); by OUTPUT's extension when not given
    // (raw frames for "-"). And eqrender's --quality for a compressed type.
    std::optional<OutputType> type;
    std::optional<double> quality;
};

struct JournalRenderCancelled {};

// Renders journal into output ("-": raw 16-bit stereo on stdout). Throws
// RenderFailure (PcmOutput.h) with one line when the source is gone or has
// changed, cannot be decoded, or the output cannot be written; a failed or
// cancelled render leaves no file at output (an existing file stays as it
// was).
void RenderJournal(const Journal &journal, const std::string &output,
                   const JournalRenderControl &control = {});
