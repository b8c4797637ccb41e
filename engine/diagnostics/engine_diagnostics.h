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
    uint32_t deviceFrames;   /* frames per block the device asks for (0: no
                                device open) */
    uint32_t blocks;         /* blocks rendered since BASS_Init */
    uint32_t underruns;      /* blocks that came too late to keep the sound
                                server's buffer from running dry (estimated
                                from the wall clock: see OutputClock.h) */
    int32_t minSlackUs;      /* least audio still queued when a block was done */
    int64_t maxBlockNs;      /* longest time spent rendering one block */
    uint32_t serverBufferMs; /* the sound server's buffer now, as the server
                                applied it (PulseAudio only; grows after
                                underruns, shrinks after a long quiet time) */
    uint32_t serverUnderruns; /* underruns the sound server reported */
    uint32_t serverLosses;    /* times the connection to the sound server was
                                 lost (killed, crashed, restarted) */
    uint32_t reconnections;   /* times the output played on a server found
                                 again after such a loss */
    uint32_t serverAway;      /* 1 while the sound server is lost */
} EQ_OUTPUT_STATS;

/* Copies the counters of the current (or last) output device. */
void EQ_GetOutputStats(EQ_OUTPUT_STATS *stats);

/* Frames per block that the next BASS_Init asks of the device (64..8192; 0
   restores the device's own choice). */
void EQ_SetDeviceFrames(uint32_t frames);

/* The sound server's buffer, in milliseconds, that the next BASS_Init asks for
   when it plays through PulseAudio (1..2000; 0 restores the engine's own
   choice). PULSE_LATENCY_MSEC, when set, still takes precedence. */
void EQ_SetServerBufferMs(uint32_t ms);

#ifdef __cplusplus
}
#endif

#endif
