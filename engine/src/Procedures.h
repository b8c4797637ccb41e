// The caller's procedures that the engine runs on a channel, and the handles
// that name channels and procedures inside the engine. The public interface
// declares the same shapes under its own names (EngineApi.cpp checks that
// they agree); the engine's inside uses these.
#pragma once

#include <cstdint>

namespace engine {

// Handles come from one counter (ChannelRegistry::newHandle): never 0, never
// reused within a run.
using ChannelHandle = uint32_t;
using DspHandle = uint32_t;
using SyncHandle = uint32_t;

// Rewrites a block of the channel's interleaved 16-bit frames (bytes long) in
// place. Called on the thread that renders the channel; never blocks or
// allocates.
using DspProcedure = void(DspHandle dsp, ChannelHandle channel, void *buffer, uint32_t bytes,
                          void *user);

// What a sync procedure is called for.
enum class SyncEvent {
    End, // the channel (or a module's one pass) has ended; data is 0
};

// Told of an event on the thread that renders the channel; only posts the
// news on (never blocks or allocates).
using SyncProcedure = void(SyncHandle sync, ChannelHandle channel, uint32_t data, void *user);

// What the thread that renders a channel tells its journal procedure (the
// public header's BASS_JOURNALEVENT, which documents the fields).
enum class JournalKind : uint32_t { Block = 1, Rate = 2, Seek = 3, Output = 4, Volume = 5 };
constexpr uint32_t kJournalMaxDsps = 32;

struct JournalEvent {
    uint32_t kind;
    uint32_t frames;
    uint64_t sourceFrame;
    uint64_t output;
    uint64_t target;
    float rate;
    uint32_t dspChanged;
    uint32_t dspCount;
    void *const *dspUsers;
    const DspHandle *dspHandles;
    float volume;
};

// Called on the thread that renders the channel; never blocks or allocates.
using JournalProcedure = void(ChannelHandle channel, const JournalEvent *event, void *user);

} // namespace engine
