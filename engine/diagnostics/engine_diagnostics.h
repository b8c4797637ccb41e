/*
 * engine_diagnostics.h - counters of the engine's output, for measurement
 * programs. Not part of the player's interface.
 */
#ifndef EQPLAYER_ENGINE_DIAGNOSTICS_H
#define EQPLAYER_ENGINE_DIAGNOSTICS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct EQ_OUTPUT_STATS {
    uint32_t deviceFrames;   /* frames per device callback (0: no device open) */
    uint32_t blocks;         /* blocks rendered since BASS_Init */
    uint32_t underruns;      /* blocks that came too late to keep the sound
                                server's buffer from running dry (estimated
                                from the wall clock: see SdlOutput.cpp) */
    int32_t minSlackUs;      /* least audio still queued when a block was done */
    int64_t maxBlockNs;      /* longest time spent rendering one block */
} EQ_OUTPUT_STATS;

/* Copies the counters of the current (or last) output device. */
void EQ_GetOutputStats(EQ_OUTPUT_STATS *stats);

/* Frames per device callback asked of SDL by the next BASS_Init (64..8192;
   512 unless set). */
void EQ_SetDeviceFrames(uint32_t frames);

#ifdef __cplusplus
}
#endif

#endif
