/*
 * audio_engine.h - the public interface of eqplayer's audio engine.
 *
 * The engine decodes streams (WAV, AIFF, FLAC, Ogg, MP3 ..., in any sample
 * format, as 16-bit samples at their own level) and tracker
 * modules (MOD, XM, S3M, IT, MTM, MO3), runs a chain of DSP procedures on
 * every decoded block, resamples to the device rate and plays through the
 * system's sound server.
 *
 * Conventions
 *  - Every operation may be called from any thread, but the player calls them
 *    all from its window thread.
 *  - A failing operation returns 0 (or the documented failure value) and sets
 *    an error code that BASS_ErrorGetCode() reports on the same thread.
 *    A successful operation sets BASS_OK.
 *  - Handles are 32-bit, non-zero, and never reused within a run. Every
 *    operation rejects a handle that is 0, already freed or of the wrong kind
 *    with BASS_ERROR_HANDLE and no effect.
 *  - Channels deliver interleaved signed 16-bit little-endian samples.
 *
 * This header is plain C and does not depend on any toolkit.
 */
#ifndef EQPLAYER_AUDIO_ENGINE_H
#define EQPLAYER_AUDIO_ENGINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t HSTREAM;  /* a stream channel */
typedef uint32_t HMUSIC;   /* a module channel */
typedef uint32_t HCHANNEL; /* either kind */
typedef uint32_t HDSP;     /* a DSP procedure registered on a channel */
typedef uint32_t HSYNC;    /* a sync procedure set on a channel */

/* The engine's version word: major in the high byte of the high 16 bits,
   minor in the low byte. The low 16 bits hold revision and build. */
#define BASS_VERSION_MAJOR_MINOR 0x0204u

/* Error codes reported by BASS_ErrorGetCode(). */
enum BassErrorCode {
    BASS_OK = 0,
    BASS_ERROR_NO_DEVICE = 1,    /* no output device could be opened */
    BASS_ERROR_DEVICE = 2,       /* device number not valid */
    BASS_ERROR_ALREADY = 3,      /* already initialised */
    BASS_ERROR_INIT = 4,         /* BASS_Init has not succeeded */
    BASS_ERROR_HANDLE = 5,       /* handle 0, freed, or of the other kind */
    BASS_ERROR_FILEOPEN = 6,     /* the file cannot be opened or read */
    BASS_ERROR_FORMAT = 7,       /* not a format this call can decode */
    BASS_ERROR_ILLPARAM = 8,     /* a parameter is not valid */
    BASS_ERROR_ATTRIB = 9,       /* attribute unknown */
    BASS_ERROR_VALUE = 10,       /* attribute value out of range */
    BASS_ERROR_NOTAVAIL = 11,    /* operation not available on this channel */
    BASS_ERROR_MEM = 12,         /* out of memory */
    BASS_ERROR_ENDED = 13,       /* the channel has reached its end */
    BASS_ERROR_TOOLARGE = 14,    /* the file is larger than such a source may
                                    be (see BASS_MUSIC_MAX_FILE_BYTES) */
    BASS_ERROR_UNKNOWN = -1
};

/* Flags for BASS_StreamCreateFile and BASS_MusicLoad. */
#define BASS_SAMPLE_LOOP 0x4u        /* modules: loop for ever */
#define BASS_MUSIC_RAMP 0x200u       /* modules: normal volume ramping */
#define BASS_STREAM_DECODE 0x40000000u /* a decoding channel: never played;
                                          read with BASS_ChannelGetData */

/* The largest module file BASS_MusicLoad loads (it is read into memory
   whole): 512 MiB. A larger one is refused with BASS_ERROR_TOOLARGE. */
#define BASS_MUSIC_MAX_FILE_BYTES 536870912ull

/* The one output rate in Hz: what BASS_Init accepts as freq, the rate modules
   render at by default, and the rate BASS_ChannelGetData resamples to once
   BASS_ATTRIB_FREQ is set. */
#define BASS_OUTPUT_FREQ 44100u

/* Channel attributes for BASS_ChannelSetAttribute. */
#define BASS_ATTRIB_FREQ 1u /* playback rate in Hz, 100 .. 100000 */

/* Channel kinds reported in BASS_CHANNELINFO.ctype. */
#define BASS_CTYPE_STREAM 1u
#define BASS_CTYPE_MUSIC 2u

/* Return values of BASS_ChannelIsActive. */
#define BASS_ACTIVE_STOPPED 0u
#define BASS_ACTIVE_PLAYING 1u
#define BASS_ACTIVE_PAUSED 3u

/* Position mode: positions and lengths in bytes of the channel's decoded
   data (its own rate and channel count, 16-bit samples). */
#define BASS_POS_BYTE 0u

/* Sync types for BASS_ChannelSetSync. */
#define BASS_SYNC_END 2u /* a stream (or a module's one pass) has ended */

/* Tags for BASS_ChannelGetTags. */
#define BASS_TAG_TITLE 1u
#define BASS_TAG_ARTIST 2u
#define BASS_TAG_ALBUM 3u

typedef struct BASS_CHANNELINFO {
    uint32_t freq;  /* the channel's own sample rate in Hz */
    uint32_t chans; /* the channel's channel count */
    uint32_t flags; /* the flags it was created with */
    uint32_t ctype; /* BASS_CTYPE_STREAM or BASS_CTYPE_MUSIC */
} BASS_CHANNELINFO;

/*
 * A DSP procedure. The engine calls it on its own thread for every decoded
 * block of the channel, before output, with the block as interleaved signed
 * 16-bit frames (length in bytes, a whole number of frames). The procedure
 * rewrites the samples in place. It must not block or allocate.
 */
typedef void DSPPROC(HDSP handle, HCHANNEL channel, void *buffer, uint32_t length, void *user);

/*
 * A sync procedure. The engine calls it on the thread that renders the
 * channel (its own output thread for a playing channel, the caller of
 * BASS_ChannelGetData for a decoding one) when the event happens. data is 0
 * for BASS_SYNC_END. Like a DSP procedure it must not block or allocate: it
 * should only post the news to the thread that acts on it.
 */
typedef void SYNCPROC(HSYNC handle, HCHANNEL channel, uint32_t data, void *user);

/* Version word; the high 16 bits are BASS_VERSION_MAJOR_MINOR. */
uint32_t BASS_GetVersion(void);

/* Opens an output device. device 1 is the system's default output, device 0
   a silent device that still runs the engine's thread at real-time pace.
   freq is the output rate (BASS_OUTPUT_FREQ). win and clsid are accepted and unused.
   Returns non-zero on success. */
int BASS_Init(int device, uint32_t freq, uint32_t flags, void *win, const void *clsid);

/* Starts (or resumes) output. Non-zero on success. */
int BASS_Start(void);

/* Stops output, frees every channel and closes the device. */
int BASS_Free(void);

/* The error code of the last engine call made on the calling thread. */
int BASS_ErrorGetCode(void);

/* Percentage of real time the engine's thread spends processing, smoothed
   over about a second. */
float BASS_GetCPU(void);

/* The levels of what the engine has sent to the device, after every DSP
   procedure and the mix, since the previous call (or since BASS_Init). */
typedef struct BASS_OUTPUTLEVELS {
    uint64_t frames;     /* stereo frames sent */
    uint64_t sumSquares; /* sum of the squares of their samples, both sides
                            (full scale 32768); RMS = sqrt(sumSquares /
                            (2 * frames)) / 32768 */
    uint64_t clipped;    /* samples at the saturation limit, -32768 or 32767 */
    uint32_t peak;       /* the largest sample magnitude, 0 .. 32768; only the
                            last ~1.4 seconds count when calls are further apart */
} BASS_OUTPUTLEVELS;

/* Fills *levels. The engine's thread hands the levels over without waiting
   for the caller, who never waits for it either. Non-zero on success. */
int BASS_GetOutputLevels(BASS_OUTPUTLEVELS *levels);

/* The output volume, linear: 1.0 (the default, which BASS_Init sets) leaves
   the output as it is, bit for bit; below it every output sample is
   multiplied by it and rounded to the nearest integer (halves to even). It
   acts on the mix after every DSP procedure and after the levels of
   BASS_GetOutputLevels are measured, so that they show what the channels
   play whatever the volume. A new volume applies from the first frame of the
   next block the engine renders (what the sound server already holds plays
   as it was); a playing channel's journal hears of it there
   (BASS_JOURNAL_VOLUME).
   volume: 0.0 .. 1.0. Non-zero on success; BASS_ERROR_ILLPARAM for another
   value (or NaN), BASS_ERROR_INIT without a device. */
int BASS_SetVolume(float volume);

/* The output volume; -1 on failure (BASS_ERROR_INIT without a device). */
float BASS_GetVolume(void);

/* Opens a file as a stream. mem must be 0; file is a narrow path in the
   system encoding; offset and length must be 0 (the whole file).
   flags: 0 or BASS_STREAM_DECODE. Returns the handle or 0. */
HSTREAM BASS_StreamCreateFile(int mem, const void *file, uint64_t offset, uint64_t length,
                              uint32_t flags);

/* Procedures through which BASS_StreamCreateFileUser reads the caller's
   input; user is the value given to it.
   close:  called once for each call given procs: when the stream is freed,
           or before the call returns when it fails.
   length: the input's length in bytes, 0 when unknown.
   read:   copies up to length bytes into buffer and returns how many; it may
           wait until some arrive. 0 at the end, (uint32_t)-1 when the input
           cannot be read (taken as its end).
   seek:   moves to offset bytes from the start; non-zero on success.
   With STREAMFILE_BUFFER only close and read are called (length and seek
   may be NULL). */
typedef void FILECLOSEPROC(void *user);
typedef uint64_t FILELENPROC(void *user);
typedef uint32_t FILEREADPROC(void *buffer, uint32_t length, void *user);
typedef int FILESEEKPROC(uint64_t offset, void *user);

typedef struct BASS_FILEPROCS {
    FILECLOSEPROC *close;
    FILELENPROC *length;
    FILEREADPROC *read;
    FILESEEKPROC *seek;
} BASS_FILEPROCS;

/* How BASS_StreamCreateFileUser reads: STREAMFILE_BUFFER, an input that only
   goes forward, read as it arrives (a pipe, a socket, stdin). */
#define STREAMFILE_BUFFER 1u

/* Opens a stream read through the caller's procedures. system must be
   STREAMFILE_BUFFER, and flags BASS_STREAM_DECODE: the input is read on the
   thread that calls BASS_ChannelGetData (never on the engine's output
   thread, which must not wait for a pipe). The format is recognised from
   the first bytes (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3 and whatever else
   BASS_StreamCreateFile plays as a stream; no modules). Such a stream's
   length is not known: BASS_ChannelGetLength fails with BASS_ERROR_NOTAVAIL;
   BASS_ChannelSetPosition moves it only ahead, by decoding up to the place
   (BASS_ERROR_NOTAVAIL behind the position, BASS_ERROR_ILLPARAM when the
   input ends before the place, the stream then at its end). Returns the
   handle or 0: BASS_ERROR_ILLPARAM for another system, another flag or no
   read procedure, BASS_ERROR_NOTAVAIL without BASS_STREAM_DECODE,
   BASS_ERROR_FILEOPEN when nothing can be read, BASS_ERROR_FORMAT when it is
   no stream the engine plays. */
HSTREAM BASS_StreamCreateFileUser(uint32_t system, uint32_t flags, const BASS_FILEPROCS *procs,
                                  void *user);

/* Opens a file as a module, rendered as stereo at the device rate (freq 0)
   or at freq. flags: BASS_SAMPLE_LOOP, BASS_MUSIC_RAMP, BASS_STREAM_DECODE.
   Returns the handle or 0. */
HMUSIC BASS_MusicLoad(int mem, const void *file, uint64_t offset, uint32_t length,
                      uint32_t flags, uint32_t freq);

/* What the header of a WAV or AIFF file says about its length, read from
   the file's first bytes alone (the engine plays what is really there):
   *frames receives the frames the header gives (0 when it gives none), and
   *unwrittenLength non-zero for a WAV whose writer never wrote the length
   (a data chunk of 0 bytes with audio after it), which the engine reads to
   the end of the file. Returns non-zero for a WAV or AIFF file; 0 with
   BASS_ERROR_FILEOPEN when the file cannot be read as a regular file, or
   BASS_ERROR_FORMAT when it is neither. */
int BASS_StreamGetHeaderLength(const void *file, uint64_t *frames, int *unwrittenLength);

/* Free a module / a stream. Returns only when none of the channel's DSP
   procedures can run any more. Non-zero on success. */
int BASS_MusicFree(HMUSIC handle);
int BASS_StreamFree(HSTREAM handle);

/* Fills *info. Non-zero on success. */
int BASS_ChannelGetInfo(HCHANNEL handle, BASS_CHANNELINFO *info);

/* Starts playback. restart 0: from where it is, which also resumes a paused
   or stopped channel (a channel at its end fails with BASS_ERROR_ENDED);
   restart non-zero: from the start, also after the end. Non-zero on
   success; BASS_ERROR_NOTAVAIL on a decoding channel. */
int BASS_ChannelPlay(HCHANNEL handle, int restart);

/* Pauses a playing channel: it keeps its position, and BASS_ChannelPlay
   (restart 0) continues with the very next frame. What was already handed to
   the sound server still plays out, and the call returns once it has been
   heard: from then on the position stays where the channel will go on (a few
   tens of milliseconds, the output's latency). Non-zero on success; BASS_ERROR_ALREADY
   when it is paused already, BASS_ERROR_NOTAVAIL when it is not playing (or
   is a decoding channel). */
int BASS_ChannelPause(HCHANNEL handle);

/* Stops a playing or paused channel; it keeps its position (set it with
   BASS_ChannelSetPosition, or play with restart to start over). Like
   BASS_ChannelPause, it returns once what a playing channel handed out has
   been heard, and the position stays where it stopped. Non-zero on
   success, also when it was not playing; BASS_ERROR_NOTAVAIL on a decoding
   channel. */
int BASS_ChannelStop(HCHANNEL handle);

/* BASS_ACTIVE_PLAYING while the channel plays, BASS_ACTIVE_PAUSED while it is
   paused, BASS_ACTIVE_STOPPED otherwise (never started, stopped, or at its
   end). */
uint32_t BASS_ChannelIsActive(HCHANNEL handle);

/* The length of the channel's decoded data in bytes (mode BASS_POS_BYTE);
   for a module, one pass. (uint64_t)-1 on failure (BASS_ERROR_NOTAVAIL when
   the length is not known). */
uint64_t BASS_ChannelGetLength(HCHANNEL handle, uint32_t mode);

/* The position in bytes of the channel's decoded data (mode BASS_POS_BYTE).
   For a playing channel it is what has been heard: the frames handed to the
   sound server minus what is still queued there, so it never runs ahead of
   the sound. For a decoding channel it is where the next
   BASS_ChannelGetData starts. A looping module's position goes back at the
   end of each pass. (uint64_t)-1 on failure. */
uint64_t BASS_ChannelGetPosition(HCHANNEL handle, uint32_t mode);

/* Moves the channel to pos (bytes of its decoded data, rounded down to whole
   frames; mode BASS_POS_BYTE), playing or not, also a decoding channel. Exact
   to the frame for WAV, W64, RF64, AIFF, CAF, FLAC and MP3, whatever their
   sample format (what is read afterwards is what a decode from the start
   gives from that frame on); by time for Ogg, Opus and modules. The DSP procedures keep their state. A channel at its end
   stops being so (BASS_ChannelPlay continues from pos). Non-zero on success;
   BASS_ERROR_ILLPARAM when pos is beyond the end, BASS_ERROR_NOTAVAIL when
   the source cannot seek. Reads the file on the calling thread; the output
   thread never waits for it. */
int BASS_ChannelSetPosition(HCHANNEL handle, uint64_t pos, uint32_t mode);

/* Seconds for a byte position of the channel's decoded data. Negative on
   failure. */
double BASS_ChannelBytes2Seconds(HCHANNEL handle, uint64_t pos);

/* Sets a sync procedure: type BASS_SYNC_END calls proc once each time the
   channel ends (for a looping module, at the end of every pass while it goes
   on playing); param must be 0. Returns the sync handle or 0. */
HSYNC BASS_ChannelSetSync(HCHANNEL handle, uint32_t type, uint64_t param, SYNCPROC *proc, void *user);

/* Removes a sync procedure. Returns only when it can no longer be running.
   Non-zero on success. */
int BASS_ChannelRemoveSync(HCHANNEL handle, HSYNC sync);

/* A tag of the channel's file (BASS_TAG_TITLE, BASS_TAG_ARTIST,
   BASS_TAG_ALBUM) as UTF-8, or NULL when the file has none (error
   BASS_ERROR_NOTAVAIL). The text lives as long as the channel. */
const char *BASS_ChannelGetTags(HCHANNEL handle, uint32_t tag);

/* Sets an attribute; BASS_ATTRIB_FREQ takes 100 .. 100000 Hz. */
int BASS_ChannelSetAttribute(HCHANNEL handle, uint32_t attrib, float value);

/* Byte length of the channel's decoded 16-bit data for a time in seconds,
   in whole frames: the frame nearest to the time (0.7 s at 44100 Hz is
   frame 30870, although 0.7 x 44100 is 30869.99... in binary; a time
   exactly halfway between two frames goes to the later one). (uint64_t)-1
   on failure. */
uint64_t BASS_ChannelSeconds2Bytes(HCHANNEL handle, double seconds);

/* Registers a DSP procedure. Higher priority runs first; equal priorities
   run in the order they were set. Returns the DSP handle or 0. */
HDSP BASS_ChannelSetDSP(HCHANNEL handle, DSPPROC *proc, void *user, int priority);

/* Removes a DSP procedure. Returns only when it can no longer be running.
   Non-zero on success. */
int BASS_ChannelRemoveDSP(HCHANNEL handle, HDSP dsp);

/* Decoding channels only: decodes up to length bytes (whole frames) through
   the channel's DSP chain into buffer. Returns the number of bytes written,
   0 at the end, or (uint32_t)-1 on failure.
   Until BASS_ATTRIB_FREQ is set the data keeps the channel's own rate; once it
   is set, the processed frames are resampled from that rate to 44100 Hz,
   exactly as a playing channel is resampled to the device. */
uint32_t BASS_ChannelGetData(HCHANNEL handle, void *buffer, uint32_t length);

/*
 * A channel's journal: what the thread that renders the channel did to it, as
 * it did it, for a recorder of what was heard (and for a replay that must
 * know where its blocks lie). A channel's frames are counted in segments: a
 * segment starts when the channel is created and again at every seek.
 *  - source frames: the frames read from the source in this segment, counted
 *    from the frame the segment started at, on through a looping module's
 *    passes (the count never goes back within a segment);
 *  - output frames: the frames the channel has delivered in this segment (to
 *    the mix, or to BASS_ChannelGetData).
 */
#define BASS_JOURNAL_BLOCK 1u  /* a block is about to run through the DSP chain */
#define BASS_JOURNAL_RATE 2u   /* a converter for a new playback rate takes over */
#define BASS_JOURNAL_SEEK 3u   /* the first rendering after a seek */
#define BASS_JOURNAL_OUTPUT 4u /* the channel delivered frames */
#define BASS_JOURNAL_VOLUME 5u /* a new output volume scales the channel in the mix */

/* The most DSP procedures a BLOCK event lists. */
#define BASS_JOURNAL_MAX_DSPS 32u

typedef struct BASS_JOURNALEVENT {
    uint32_t kind;         /* BASS_JOURNAL_... */
    uint32_t frames;       /* BLOCK: frames in the block; OUTPUT: frames just delivered */
    uint64_t sourceFrame;  /* BLOCK: the block's first source frame; SEEK: where the
                             new segment starts (the frame the seek reached) */
    uint64_t output;       /* RATE: output frames of the segment before the first frame
                             the new converter had a part in; SEEK: output frames the
                             segment that ended had delivered; OUTPUT: the segment's
                             output frames so far */
    uint64_t target;       /* SEEK: the frame the seek asked for */
    float rate;            /* RATE: the playback rate in Hz it converts from */
    uint32_t dspChanged;   /* BLOCK: non-zero when the DSP chain differs from the one the
                             previous block ran (always for a segment's first block) */
    uint32_t dspCount;     /* BLOCK: procedures about to run (at most BASS_JOURNAL_MAX_DSPS) */
    void *const *dspUsers; /* BLOCK: their user values, in the order they run */
    const HDSP *dspHandles; /* BLOCK: their handles, in the same order (a procedure
                               removed and set again has a new one) */
    float volume;           /* VOLUME: the output volume (BASS_SetVolume) that scales the
                               channel's frames in the mix from output frame `output` of
                               the segment on (told at the first frame it scaled; a journal
                               procedure starts out with 1.0, which leaves them untouched) */
} BASS_JOURNALEVENT;

/*
 * A journal procedure: called on the thread that renders the channel, never
 * while another call of it runs; it must not block or allocate. The event
 * lives only for the call.
 */
typedef void JOURNALPROC(HCHANNEL channel, const BASS_JOURNALEVENT *event, void *user);

/* Sets the channel's journal procedure (NULL: none). Returns once the one it
   replaces can no longer run. A rate or a seek before the channel's first
   block is told at that block, output 0. Non-zero on success. */
int BASS_ChannelSetJournal(HCHANNEL handle, JOURNALPROC *proc, void *user);

#ifdef __cplusplus
}
#endif

#endif /* EQPLAYER_AUDIO_ENGINE_H */
