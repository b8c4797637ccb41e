// Keeps the listening journal of the file the window plays.
//
// The engine's output thread writes fixed-size entries (a stage's parameters
// as its block ran with them, the chain of stages, a new playback rate taking
// over, a seek, a new output volume scaling the mix) into a lock-free ring, without allocating, locking or
// touching a file; the window thread drains them (Drain, from a timer) into a
// Journal. A file's journal begins when it is opened (Begin, on the Player's
// NewChannel) and goes on until the next one begins; pausing leaves no trace.
//
// Threads: construct, Begin, Drain and Current on the window thread. The
// recorder must outlive the registration of the set's stages and every
// channel it was begun on (the window frees the device before its members).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EntryRing.h"
#include "Journal.h"
#include "ParameterWatch.h"
#include "StageSet.h"
#include "audio_engine.h"

class JournalRecorder final : private ParameterWatch {
public:
    // Watches the set's stages from now on: call before any of them is
    // registered.
    explicit JournalRecorder(StageSet &stages);
    ~JournalRecorder();
    JournalRecorder(const JournalRecorder &) = delete;
    JournalRecorder &operator=(const JournalRecorder &) = delete;

    // A new file is about to play on channel (not yet started; the previous
    // channel is freed): its journal starts, with the set's parameters as
    // they are now and the equalizer's history. path: as opened (absolute).
    // A channel the engine refuses a journal for is recorded as nothing:
    // HasJournal() stays false.
    void Begin(HCHANNEL channel, const std::string &path);

    // Takes what the output thread has recorded since the last call. Cheap;
    // call it a few times a second while a file plays (the ring holds
    // several seconds of changes at the fastest rate a slider moves).
    void Drain();

    // Whether a file's journal is kept (a file has been begun).
    bool HasJournal() const { return active_; }

    // The journal of the current (or last) file up to the last frame the
    // channel has delivered (Drain first). False with one line in error when
    // there is none, or when changes were lost (the ring ran full: the
    // window thread did not drain for many seconds).
    bool Current(Journal &journal, std::string &error);

    struct Entry;

private:
    struct State;

    void ParametersInForce(const Stage *stage, const StageParameters &parameters) noexcept override;
    static void OnEngineEvent(HCHANNEL channel, const BASS_JOURNALEVENT *event, void *user);
    void Record(const BASS_JOURNALEVENT &event) noexcept;
    void Take(const Entry &entry);
    void Add(JournalChange change);
    StageId StageOfUser(const void *user) const;

    StageSet &stages_;
    std::unique_ptr<EntryRing<Entry>> ring_;
    bool active_ = false;
    HCHANNEL channel_ = 0;
    Journal journal_;
    std::vector<uint32_t> segmentOf_; // of each change in journal_
    std::unique_ptr<State> state_;
    std::string problem_; // why the journal cannot be replayed, when it cannot

    // Output thread: the current block's first source frame and the
    // segments started.
    uint64_t blockFrame_ = 0;
    uint64_t segment_ = 0;
    // The output delivered: the segment's number in the top 16 bits, its
    // output frames in the rest (written after the entries before it).
    std::atomic<uint64_t> progress_{0};
};
