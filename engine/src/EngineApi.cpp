// The public operations of the engine.
//
// Calling threads serialise on one lock, which the output thread never takes.
// What the output thread reads (the set of channels, each channel's DSP
// list) is published through atomic pointers; whatever a call unpublishes is
// freed only after the output thread has left any block that may still use
// it (Mixer::quiesce), or, for a decoding channel, after the reader that may
// be inside BASS_ChannelGetData has left it (the channel's reader lock).
//
// Seeking a playing channel: the channel is marked so that the output thread
// skips it, the call waits until no block that started before the mark is
// still running, moves the decoder (reading the file on the calling thread)
// and clears the mark. The output thread never waits for the file; the
// channel is silent for at most the block in which it was skipped.
#include "Channel.h"
#include "ChannelRegistry.h"
#include "ErrorState.h"
#include "Mixer.h"
#include "OutputDevice.h"
#include "audio_engine.h"

#include "Decoder.h"
#include "SoundHeader.h"
#include "SourceFile.h"

#include <cmath>
#include <mutex>
#include <vector>

using namespace engine;

static_assert(kOutputFormat.rate == BASS_OUTPUT_FREQ,
              "the public header names the engine's output rate");

namespace {

constexpr uint32_t kVersion = (BASS_VERSION_MAJOR_MINOR << 16) | 0x0001u;
constexpr uint32_t kStreamFlags = BASS_STREAM_DECODE;
constexpr uint32_t kMusicFlags = BASS_SAMPLE_LOOP | BASS_MUSIC_RAMP | BASS_STREAM_DECODE;
constexpr size_t kHeaderScanBytes = 64 * 1024;

struct Engine {
    std::mutex mutex;
    ChannelRegistry registry;
    Mixer mixer{kOutputFormat};
    std::unique_ptr<OutputDevice> output;
};

// Lives for the whole process: an output thread may outlast static
// destruction if the program exits without BASS_Free.
Engine &theEngine() {
    static Engine *engine = new Engine;
    return *engine;
}

template <typename T> T fail(int code, T value) {
    setError(code);
    return value;
}

template <typename T> T succeed(T value) {
    setError(BASS_OK);
    return value;
}

// Waits until nothing that renders the channel can still be using data just
// unpublished from it.
void waitForRenderer(Engine &e, Channel &ch) {
    if (ch.isDecoding()) {
        std::lock_guard<std::mutex> reader(ch.readerMutex());
    } else {
        e.mixer.quiesce();
    }
}

// Moves the channel to source frame frame with its renderer kept out.
bool seekChannel(Engine &e, Channel &ch, uint64_t frame) {
    if (ch.isDecoding()) {
        std::lock_guard<std::mutex> reader(ch.readerMutex());
        return ch.seekTo(frame);
    }
    ch.setSeeking(true);
    e.mixer.quiesce();
    const bool ok = ch.seekTo(frame, e.mixer.framesRendered());
    ch.setSeeking(false);
    return ok;
}

void addToMixer(Engine &e, Channel *ch) {
    auto next = std::make_unique<ChannelList>();
    if (const ChannelList *cur = e.mixer.current())
        *next = *cur;
    next->push_back(ch);
    auto old = e.mixer.publish(std::move(next));
    e.mixer.quiesce();
}

void removeFromMixer(Engine &e, Channel *ch) {
    auto next = std::make_unique<ChannelList>();
    if (const ChannelList *cur = e.mixer.current())
        for (Channel *c : *cur)
            if (c != ch)
                next->push_back(c);
    auto old = e.mixer.publish(std::move(next));
    e.mixer.quiesce();
}

// Unhooks a channel taken out of the registry so that it can be destroyed.
void retire(Engine &e, Channel &ch) {
    if (ch.isDecoding()) {
        std::lock_guard<std::mutex> reader(ch.readerMutex());
        ch.freed = true;
    } else {
        removeFromMixer(e, &ch);
    }
}

uint32_t createChannel(int mem, const void *file, bool offsetsZero, uint32_t flags, uint32_t allowedFlags,
                       uint32_t ctype, uint32_t moduleRate) {
    if (mem != 0 || file == nullptr || !offsetsZero || (flags & ~allowedFlags) != 0)
        return fail(BASS_ERROR_ILLPARAM, 0u);
    const bool decoding = (flags & BASS_STREAM_DECODE) != 0;
    Engine &e = theEngine();
    if (!decoding) {
        std::lock_guard<std::mutex> lock(e.mutex);
        if (!e.output)
            return fail(BASS_ERROR_INIT, 0u);
    }

    // Opening reads the file: done without the lock.
    DecoderError error = DecoderError::Unknown;
    const char *path = static_cast<const char *>(file);
    std::unique_ptr<Decoder> decoder =
        ctype == BASS_CTYPE_STREAM
            ? openStreamDecoder(path, error)
            : openModuleDecoder(path, moduleRate, (flags & BASS_SAMPLE_LOOP) != 0,
                                (flags & BASS_MUSIC_RAMP) != 0, error);
    if (!decoder)
        return fail(openFailureCode(error), 0u);
    if (decoder->channelCount() == 0 || decoder->sampleRate() == 0)
        return fail(BASS_ERROR_FORMAT, 0u);

    std::lock_guard<std::mutex> lock(e.mutex);
    if (!decoding && !e.output)
        return fail(BASS_ERROR_INIT, 0u);
    const uint32_t handle = e.registry.newHandle();
    if (handle == 0)
        return fail(BASS_ERROR_MEM, 0u);
    auto channel = std::make_shared<Channel>(handle, ctype, flags, std::move(decoder));
    if (!channel->valid())
        return fail(BASS_ERROR_MEM, 0u);
    if (!decoding)
        addToMixer(e, channel.get());
    e.registry.add(std::move(channel));
    return succeed(handle);
}

int freeChannel(uint32_t handle, uint32_t ctype) {
    Engine &e = theEngine();
    std::shared_ptr<Channel> channel;
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        if (!e.registry.find(handle, ctype))
            return fail(BASS_ERROR_HANDLE, 0);
        channel = e.registry.take(handle);
        retire(e, *channel);
    }
    channel.reset(); // closes the decoder (or the last reader does)
    return succeed(1);
}

} // namespace

extern "C" {

uint32_t BASS_GetVersion(void) { return succeed(kVersion); }

int BASS_Init(int device, uint32_t freq, uint32_t, void *, const void *) {
    if (device != 0 && device != 1)
        return fail(BASS_ERROR_DEVICE, 0);
    if (freq != kOutputFormat.rate)
        return fail(BASS_ERROR_ILLPARAM, 0);
    Engine &e = theEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    if (e.output)
        return fail(BASS_ERROR_ALREADY, 0);
    int error = BASS_ERROR_NO_DEVICE;
    e.mixer.resetCpu();
    e.mixer.levels().skipToNow();
    e.mixer.resetClock();
    if (device == 1) {
        // A sound server first; whatever else SDL finds where there is none.
        e.output = openPulseOutput(e.mixer, kOutputFormat, error);
        if (!e.output)
            e.output = openSdlOutput(e.mixer, kOutputFormat, error);
    } else {
        e.output = openSilentOutput(e.mixer, kOutputFormat, error);
    }
    if (!e.output)
        return fail(error, 0);
    return succeed(1);
}

int BASS_Start(void) {
    Engine &e = theEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    if (!e.output)
        return fail(BASS_ERROR_INIT, 0);
    if (!e.output->start())
        return fail(BASS_ERROR_UNKNOWN, 0);
    return succeed(1);
}

int BASS_Free(void) {
    Engine &e = theEngine();
    std::vector<std::shared_ptr<Channel>> channels;
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        if (!e.output)
            return fail(BASS_ERROR_INIT, 0);
        e.output.reset(); // stops and joins the output thread
        auto old = e.mixer.publish(nullptr);
        channels = e.registry.takeAll();
        for (auto &ch : channels)
            if (ch->isDecoding()) {
                std::lock_guard<std::mutex> reader(ch->readerMutex());
                ch->freed = true;
            }
    }
    channels.clear();
    return succeed(1);
}

int BASS_ErrorGetCode(void) { return lastError(); }

float BASS_GetCPU(void) {
    Engine &e = theEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    if (!e.output)
        return fail(BASS_ERROR_INIT, 0.0f);
    return succeed(e.mixer.cpuPercent());
}

int BASS_GetOutputLevels(BASS_OUTPUTLEVELS *levels) {
    Engine &e = theEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    if (!e.output)
        return fail(BASS_ERROR_INIT, 0);
    if (!levels)
        return fail(BASS_ERROR_ILLPARAM, 0);
    const LevelTotals t = e.mixer.levels().collect();
    levels->frames = t.frames;
    levels->sumSquares = t.sumSquares;
    levels->clipped = t.clipped;
    levels->peak = t.peak;
    return succeed(1);
}

HSTREAM BASS_StreamCreateFile(int mem, const void *file, uint64_t offset, uint64_t length, uint32_t flags) {
    return createChannel(mem, file, offset == 0 && length == 0, flags, kStreamFlags, BASS_CTYPE_STREAM, 0);
}

HMUSIC BASS_MusicLoad(int mem, const void *file, uint64_t offset, uint32_t length, uint32_t flags,
                      uint32_t freq) {
    if (freq != 0 && (freq < 8000 || freq > 192000))
        return fail(BASS_ERROR_ILLPARAM, 0u);
    return createChannel(mem, file, offset == 0 && length == 0, flags, kMusicFlags, BASS_CTYPE_MUSIC,
                         freq == 0 ? kOutputFormat.rate : freq);
}

int BASS_StreamGetHeaderLength(const void *file, uint64_t *frames, int *unwrittenLength) {
    if (!file || !frames || !unwrittenLength)
        return fail(BASS_ERROR_ILLPARAM, 0);
    const SourceFile source(static_cast<const char *>(file));
    if (!source.ok())
        return fail(BASS_ERROR_FILEOPEN, 0);
    // The header's chunks as far as a decoder looks for them.
    std::vector<unsigned char> head(kHeaderScanBytes);
    head.resize(source.readAt(0, head.data(), head.size()));
    SoundHeader header;
    if (!readSoundHeader(head.data(), head.size(), header))
        return fail(BASS_ERROR_FORMAT, 0);
    *frames = header.claimedFrames;
    *unwrittenLength = hasUnwrittenLength(header, source.size()) ? 1 : 0;
    return succeed(1);
}

int BASS_MusicFree(HMUSIC handle) { return freeChannel(handle, BASS_CTYPE_MUSIC); }

int BASS_StreamFree(HSTREAM handle) { return freeChannel(handle, BASS_CTYPE_STREAM); }

int BASS_ChannelGetInfo(HCHANNEL handle, BASS_CHANNELINFO *info) {
    Engine &e = theEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    auto ch = e.registry.find(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, 0);
    if (!info)
        return fail(BASS_ERROR_ILLPARAM, 0);
    info->freq = ch->rate();
    info->chans = ch->chans();
    info->flags = ch->flags();
    info->ctype = ch->ctype();
    return succeed(1);
}

int BASS_ChannelPlay(HCHANNEL handle, int restart) {
    Engine &e = theEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    auto ch = e.registry.find(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, 0);
    if (ch->isDecoding())
        return fail(BASS_ERROR_NOTAVAIL, 0);
    if (restart != 0) {
        ch->stop();
        if (!seekChannel(e, *ch, 0))
            return fail(BASS_ERROR_NOTAVAIL, 0);
    }
    if (!ch->start())
        return fail(BASS_ERROR_ENDED, 0);
    if (e.output)
        e.output->wake();
    return succeed(1);
}

int BASS_ChannelPause(HCHANNEL handle) {
    Engine &e = theEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    auto ch = e.registry.find(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, 0);
    if (ch->isDecoding())
        return fail(BASS_ERROR_NOTAVAIL, 0);
    switch (ch->pause()) {
    case Channel::Playing:
        return succeed(1);
    case Channel::Paused:
        return fail(BASS_ERROR_ALREADY, 0);
    default:
        return fail(BASS_ERROR_NOTAVAIL, 0);
    }
}

int BASS_ChannelStop(HCHANNEL handle) {
    Engine &e = theEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    auto ch = e.registry.find(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, 0);
    if (ch->isDecoding())
        return fail(BASS_ERROR_NOTAVAIL, 0);
    ch->stop();
    return succeed(1);
}

uint32_t BASS_ChannelIsActive(HCHANNEL handle) {
    Engine &e = theEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    auto ch = e.registry.find(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, BASS_ACTIVE_STOPPED);
    switch (ch->state()) {
    case Channel::Playing:
        return succeed(BASS_ACTIVE_PLAYING);
    case Channel::Paused:
        return succeed(BASS_ACTIVE_PAUSED);
    default:
        return succeed(BASS_ACTIVE_STOPPED);
    }
}

uint64_t BASS_ChannelGetLength(HCHANNEL handle, uint32_t mode) {
    constexpr uint64_t kFailed = ~uint64_t(0);
    Engine &e = theEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    auto ch = e.registry.find(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, kFailed);
    if (mode != BASS_POS_BYTE)
        return fail(BASS_ERROR_ILLPARAM, kFailed);
    if (ch->length() == Decoder::kUnknownLength)
        return fail(BASS_ERROR_NOTAVAIL, kFailed);
    return succeed(ch->length() * ch->frameBytes());
}

uint64_t BASS_ChannelGetPosition(HCHANNEL handle, uint32_t mode) {
    constexpr uint64_t kFailed = ~uint64_t(0);
    Engine &e = theEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    auto ch = e.registry.find(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, kFailed);
    if (mode != BASS_POS_BYTE)
        return fail(BASS_ERROR_ILLPARAM, kFailed);
    uint64_t frame;
    if (ch->isDecoding()) {
        std::lock_guard<std::mutex> reader(ch->readerMutex());
        frame = ch->renderedPosition();
    } else {
        frame = ch->heardPosition(e.mixer.heardFrames());
    }
    return succeed(frame * ch->frameBytes());
}

int BASS_ChannelSetPosition(HCHANNEL handle, uint64_t pos, uint32_t mode) {
    Engine &e = theEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    auto ch = e.registry.find(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, 0);
    if (mode != BASS_POS_BYTE)
        return fail(BASS_ERROR_ILLPARAM, 0);
    const uint64_t frame = pos / ch->frameBytes();
    if (ch->length() == Decoder::kUnknownLength)
        return fail(BASS_ERROR_NOTAVAIL, 0);
    if (frame > ch->length())
        return fail(BASS_ERROR_ILLPARAM, 0);
    if (!seekChannel(e, *ch, frame))
        return fail(BASS_ERROR_NOTAVAIL, 0);
    return succeed(1);
}

double BASS_ChannelBytes2Seconds(HCHANNEL handle, uint64_t pos) {
    Engine &e = theEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    auto ch = e.registry.find(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, -1.0);
    const uint64_t frames = pos / ch->frameBytes();
    return succeed(static_cast<double>(frames) / static_cast<double>(ch->rate()));
}

HSYNC BASS_ChannelSetSync(HCHANNEL handle, uint32_t type, uint64_t param, SYNCPROC *proc, void *user) {
    Engine &e = theEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    auto ch = e.registry.find(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, 0u);
    if (type != BASS_SYNC_END || param != 0 || !proc)
        return fail(BASS_ERROR_ILLPARAM, 0u);
    const HSYNC sync = e.registry.newHandle();
    if (sync == 0)
        return fail(BASS_ERROR_MEM, 0u);
    auto old = ch->syncs().add(SyncEntry{sync, type, proc, user});
    e.registry.addSync(sync, handle);
    waitForRenderer(e, *ch);
    return succeed(sync);
}

int BASS_ChannelRemoveSync(HCHANNEL handle, HSYNC sync) {
    Engine &e = theEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    auto ch = e.registry.find(handle);
    if (!ch || !e.registry.syncBelongsTo(sync, handle))
        return fail(BASS_ERROR_HANDLE, 0);
    auto old = ch->syncs().remove(sync);
    e.registry.removeSync(sync);
    waitForRenderer(e, *ch);
    return succeed(1);
}

const char *BASS_ChannelGetTags(HCHANNEL handle, uint32_t tag) {
    Engine &e = theEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    auto ch = e.registry.find(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, static_cast<const char *>(nullptr));
    Decoder::Tag which;
    switch (tag) {
    case BASS_TAG_TITLE:
        which = Decoder::Tag::Title;
        break;
    case BASS_TAG_ARTIST:
        which = Decoder::Tag::Artist;
        break;
    case BASS_TAG_ALBUM:
        which = Decoder::Tag::Album;
        break;
    default:
        return fail(BASS_ERROR_ILLPARAM, static_cast<const char *>(nullptr));
    }
    const char *text = ch->tag(which);
    if (!text)
        return fail(BASS_ERROR_NOTAVAIL, text);
    return succeed(text);
}

int BASS_ChannelSetAttribute(HCHANNEL handle, uint32_t attrib, float value) {
    Engine &e = theEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    auto ch = e.registry.find(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, 0);
    if (attrib != BASS_ATTRIB_FREQ)
        return fail(BASS_ERROR_ATTRIB, 0);
    if (!(value >= 100.0f && value <= 100000.0f)) // also refuses NaN
        return fail(BASS_ERROR_VALUE, 0);
    ch->setPlaybackRate(value);
    return succeed(1);
}

uint64_t BASS_ChannelSeconds2Bytes(HCHANNEL handle, double seconds) {
    Engine &e = theEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    auto ch = e.registry.find(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, ~uint64_t(0));
    const double frames = std::floor(seconds * ch->rate());
    // Refuses NaN, negative times and counts that do not fit.
    if (!(frames >= 0.0 && frames <= 9007199254740992.0))
        return fail(BASS_ERROR_ILLPARAM, ~uint64_t(0));
    return succeed(static_cast<uint64_t>(frames) * ch->chans() * sizeof(int16_t));
}

HDSP BASS_ChannelSetDSP(HCHANNEL handle, DSPPROC *proc, void *user, int priority) {
    Engine &e = theEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    auto ch = e.registry.find(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, 0u);
    if (!proc)
        return fail(BASS_ERROR_ILLPARAM, 0u);
    const HDSP dsp = e.registry.newHandle();
    if (dsp == 0)
        return fail(BASS_ERROR_MEM, 0u);
    auto old = ch->dsps().add(DspEntry{dsp, proc, user, priority});
    e.registry.addDsp(dsp, handle);
    waitForRenderer(e, *ch);
    return succeed(dsp);
}

int BASS_ChannelRemoveDSP(HCHANNEL handle, HDSP dsp) {
    Engine &e = theEngine();
    std::lock_guard<std::mutex> lock(e.mutex);
    auto ch = e.registry.find(handle);
    if (!ch || !e.registry.dspBelongsTo(dsp, handle))
        return fail(BASS_ERROR_HANDLE, 0);
    bool found = false;
    auto old = ch->dsps().remove(dsp, found);
    e.registry.removeDsp(dsp);
    waitForRenderer(e, *ch);
    return succeed(1);
}

uint32_t BASS_ChannelGetData(HCHANNEL handle, void *buffer, uint32_t length) {
    constexpr uint32_t kFailed = ~uint32_t(0);
    Engine &e = theEngine();
    std::shared_ptr<Channel> ch;
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        ch = e.registry.find(handle);
    }
    if (!ch)
        return fail(BASS_ERROR_HANDLE, kFailed);
    if (!ch->isDecoding())
        return fail(BASS_ERROR_NOTAVAIL, kFailed);
    const uint32_t frameBytes = ch->chans() * static_cast<uint32_t>(sizeof(int16_t));
    if (!buffer || length < frameBytes)
        return fail(BASS_ERROR_ILLPARAM, kFailed);

    std::lock_guard<std::mutex> reader(ch->readerMutex());
    if (ch->freed)
        return fail(BASS_ERROR_HANDLE, kFailed);
    auto *out = static_cast<int16_t *>(buffer);
    size_t wanted = length / frameBytes;
    size_t done = 0;
    while (done < wanted) {
        const size_t n = ch->render(out + done * ch->chans(), wanted - done);
        done += n;
        if (n == 0 || ch->state() == Channel::Ended)
            break;
    }
    if (done == 0)
        return fail(BASS_ERROR_ENDED, 0u);
    return succeed(static_cast<uint32_t>(done * frameBytes));
}

} // extern "C"
