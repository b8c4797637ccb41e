// Replays a listening journal: the journal's file through a stage set of its
// own, with every change at its frame, giving bit for bit the frames the
// player's channel delivered (to the sound server, through the mix, scaled by
// the output volume) while it was heard: pauses leave no trace in the journal, so none in the replay.
//
// Any one thread (its own decoding channel and stage set; the engine need
// not be initialised, and a player may be playing meanwhile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Journal.h"

class JournalReplay {
public:
    // Opens the journal's file. Throws std::runtime_error with one line when
    // the file is gone or has changed since (Journal::SourceUnchanged), cannot
    // be opened, or does not match the journal (another rate, not stereo).
    explicit JournalReplay(const Journal &journal);
    ~JournalReplay();
    JournalReplay(const JournalReplay &) = delete;
    JournalReplay &operator=(const JournalReplay &) = delete;

    // The rate of the frames it gives: the output rate (BASS_OUTPUT_FREQ),
    // or the file's own rate when the file never went through the resampler
    // (a file at the output rate played at its own rate throughout).
    uint32_t Rate() const;
    // Frames it gives in all.
    uint64_t TotalFrames() const;
    // Writes up to frames interleaved 16-bit stereo frames; fewer only at the
    // end (0 once all are given). Throws std::runtime_error when the engine
    // fails, or when the file gives out before the journal does.
    size_t Next(int16_t *out, size_t frames);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
