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
//
// No exception leaves an operation (guarded): running out of memory is
// BASS_ERROR_MEM, anything else BASS_ERROR_UNKNOWN, and the operation returns
// its failure value. A change makes every allocation it needs before it is
// published or registered, so a failed call leaves everything as it was.
#include "Channel.h"
#include "ChannelRegistry.h"
#include "ErrorState.h"
#include "Mixer.h"
#include "OutputDevice.h"
#include "audio_engine.h"

#include "Decoder.h"
#include "SoundHeader.h"
#include "SourceFile.h"

#include <chrono>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

using namespace engine;

static_assert(kOutputFormat.rate == BASS_OUTPUT_FREQ,
              "the public header names the engine's output rate");

namespace {

constexpr uint32_t kVersion = (BASS_VERSION_MAJOR_MINOR << 16) | 0x0001u;
constexpr uint32_t kStreamFlags = BASS_STREAM_DECODE;
constexpr uint32_t kMusicFlags = BASS_SAMPLE_LOOP | BASS_MUSIC_RAMP | BASS_STREAM_DECODE;
constexpr size_t kHeaderScanBytes = 64 * 1024;
// A safety net only: what an output still holds is heard within its buffer
// (at most ServerBufferPolicy::kCapMs) and the sink's own latency.
constexpr auto kHeardInFullBound = std::chrono::seconds(1);

// The inside's names for what the interface declares.
static_assert(std::is_same<DSPPROC, DspProcedure>::value &&
                  std::is_same<SYNCPROC, SyncProcedure>::value,
              "the procedures' shapes");
static_assert(std::is_same<HCHANNEL, ChannelHandle>::value &&
                  std::is_same<HDSP, DspHandle>::value && std::is_same<HSYNC, SyncHandle>::value,
              "the handles");
static_assert(BASS_MUSIC_MAX_FILE_BYTES == kMaxModuleFileBytes, "the module size limit");
static_assert(std::is_same<JOURNALPROC, void(HCHANNEL, const BASS_JOURNALEVENT *, void *)>::value &&
                  sizeof(BASS_JOURNALEVENT) == sizeof(JournalEvent) &&
                  offsetof(BASS_JOURNALEVENT, sourceFrame) == offsetof(JournalEvent, sourceFrame) &&
                  offsetof(BASS_JOURNALEVENT, output) == offsetof(JournalEvent, output) &&
                  offsetof(BASS_JOURNALEVENT, target) == offsetof(JournalEvent, target) &&
                  offsetof(BASS_JOURNALEVENT, rate) == offsetof(JournalEvent, rate) &&
                  offsetof(BASS_JOURNALEVENT, dspChanged) == offsetof(JournalEvent, dspChanged) &&
                  offsetof(BASS_JOURNALEVENT, dspCount) == offsetof(JournalEvent, dspCount) &&
                  offsetof(BASS_JOURNALEVENT, dspUsers) == offsetof(JournalEvent, dspUsers) &&
                  offsetof(BASS_JOURNALEVENT, dspHandles) == offsetof(JournalEvent, dspHandles) &&
                  offsetof(BASS_JOURNALEVENT, volume) == offsetof(JournalEvent, volume),
              "the journal event's layout");
static_assert(BASS_JOURNAL_BLOCK == static_cast<uint32_t>(JournalKind::Block) &&
                  BASS_JOURNAL_RATE == static_cast<uint32_t>(JournalKind::Rate) &&
                  BASS_JOURNAL_SEEK == static_cast<uint32_t>(JournalKind::Seek) &&
                  BASS_JOURNAL_OUTPUT == static_cast<uint32_t>(JournalKind::Output) &&
                  BASS_JOURNAL_VOLUME == static_cast<uint32_t>(JournalKind::Volume) &&
                  BASS_JOURNAL_MAX_DSPS == kJournalMaxDsps,
              "the journal's kinds");

uint32_t channelType(ChannelSource source) {
    return source == ChannelSource::Module ? BASS_CTYPE_MUSIC : BASS_CTYPE_STREAM;
}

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

// Runs body, the whole of an operation, so that no exception crosses the C
// interface: running out of memory fails with BASS_ERROR_MEM, anything else
// with BASS_ERROR_UNKNOWN, returning failure.
template <typename T, typename Body>
T guarded(T failure, Body &&body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return fail(BASS_ERROR_MEM, failure);
    } catch (...) {
        return fail(BASS_ERROR_UNKNOWN, failure);
    }
}

// An operation on a channel: under the engine's lock, body(engine, channel)
// for the channel behind handle, or failure with BASS_ERROR_HANDLE when there
// is none. Guarded.
template <typename T, typename Body>
T withChannel(uint32_t handle, T failure, Body &&body) noexcept {
    return guarded(failure, [&]() -> T {
        Engine &e = theEngine();
        std::lock_guard<std::mutex> lock(e.mutex);
        const std::shared_ptr<Channel> ch = e.registry.find(handle);
        if (!ch)
            return fail(BASS_ERROR_HANDLE, failure);
        return body(e, *ch);
    });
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

// Publishes next as one of a channel's procedure lists (its DSP chain or its
// sync list); returns once the renderer can no longer be running the list it
// replaced.
template <typename Procedures>
void publishProcedures(Engine &e, Channel &ch, Procedures &list,
                       std::unique_ptr<const typename Procedures::List> next) {
    auto old = list.publish(std::move(next));
    waitForRenderer(e, ch);
}

// A playing channel marked so that the output thread skips it, from the end
// of the last block that may have rendered it until the mark goes (however
// the change made meanwhile ends).
struct SkippedByMixer {
    Channel &ch;
    SkippedByMixer(Engine &e, Channel &c) : ch(c) {
        ch.setSeeking(true);
        e.mixer.quiesce();
    }
    ~SkippedByMixer() { ch.setSeeking(false); }
};

// Moves the channel to source frame frame with its renderer kept out.
bool seekChannel(Engine &e, Channel &ch, uint64_t frame) {
    if (ch.isDecoding()) {
        std::lock_guard<std::mutex> reader(ch.readerMutex());
        return ch.seekTo(frame);
    }
    SkippedByMixer mark(e, ch);
    return ch.seekTo(frame, e.mixer.framesRendered());
}

// Returns once everything the channel handed out has been heard (its
// position no longer moves while it does not play), at once while the output
// waits for its lost sound server (what it holds is heard once the server is
// back), or after kHeardInFullBound should the
// output have stopped reporting. The channel must no longer be playing: after
// the block that may still be rendering it, it adds nothing.
void waitUntilHeardInFull(Engine &e, Channel &ch) {
    e.mixer.quiesce();
    const uint64_t target = ch.heardInFullAt();
    const auto deadline = std::chrono::steady_clock::now() + kHeardInFullBound;
    while (e.mixer.heardFrames() < target && !(e.output && e.output->waitingForDevice()) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Makes next the mixer's set of channels; returns once the output thread can
// no longer be using the set it replaced.
void publishToMixer(Engine &e, std::unique_ptr<const ChannelList> next) {
    auto old = e.mixer.channels().publish(std::move(next));
    e.mixer.quiesce();
}

// Unhooks a channel taken out of the registry so that it can be destroyed.
// mixerWithout: the mixer's next set, without the channel (for a playing one).
void retire(Engine &e, Channel &ch, std::unique_ptr<const ChannelList> mixerWithout) {
    if (ch.isDecoding()) {
        std::lock_guard<std::mutex> reader(ch.readerMutex());
        ch.freed = true;
    } else {
        publishToMixer(e, std::move(mixerWithout));
    }
}

// Makes a channel of an open decoder (or fails with the decoder's error) and
// registers it; a playing one goes to the mixer too.
uint32_t addChannel(Engine &e, std::unique_ptr<Decoder> decoder, DecoderError error,
                    ChannelKind kind, uint32_t flags) {
    if (!decoder)
        return fail(openFailureCode(error), 0u);
    if (decoder->channelCount() == 0 || decoder->sampleRate() == 0)
        return fail(BASS_ERROR_FORMAT, 0u);
    const bool decoding = kind.use == ChannelUse::Decoding;

    std::lock_guard<std::mutex> lock(e.mutex);
    if (!decoding && !e.output)
        return fail(BASS_ERROR_INIT, 0u);
    const uint32_t handle = e.registry.newHandle();
    if (handle == 0)
        return fail(BASS_ERROR_MEM, 0u);
    auto channel = std::make_shared<Channel>(handle, kind, flags, std::move(decoder));
    if (!channel->valid())
        return fail(BASS_ERROR_MEM, 0u);
    // Everything allocated before anything is published.
    auto mixerWith = decoding ? nullptr : e.mixer.channels().withAppended(channel.get());
    e.registry.add(channel);
    if (!decoding)
        publishToMixer(e, std::move(mixerWith));
    return succeed(handle);
}

uint32_t createChannel(int mem, const void *file, bool offsetsZero, uint32_t flags,
                       uint32_t allowedFlags, ChannelSource source, uint32_t moduleRate) {
    if (mem != 0 || file == nullptr || !offsetsZero || (flags & ~allowedFlags) != 0)
        return fail(BASS_ERROR_ILLPARAM, 0u);
    const bool decoding = (flags & BASS_STREAM_DECODE) != 0;
    const ChannelKind kind{source, decoding ? ChannelUse::Decoding : ChannelUse::Playing};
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
        source == ChannelSource::Stream
            ? openStreamDecoder(path, error)
            : openModuleDecoder(path, moduleRate, (flags & BASS_SAMPLE_LOOP) != 0,
                                (flags & BASS_MUSIC_RAMP) != 0, error);
    return addChannel(e, std::move(decoder), error, kind, flags);
}

// The caller's input as the decoders read it: through its read procedure,
// closed through its close procedure when the decoder goes.
class CallerInput final : public ForwardInput {
public:
    CallerInput(const BASS_FILEPROCS &procs, void *user) : procs_(procs), user_(user) {}
    ~CallerInput() override {
        if (procs_.close)
            procs_.close(user_);
    }
    CallerInput(const CallerInput &) = delete;
    CallerInput &operator=(const CallerInput &) = delete;

    ssize_t read(void *destination, size_t count) override {
        const auto want = static_cast<uint32_t>(count < UINT32_MAX ? count : UINT32_MAX - 1);
        const uint32_t got = procs_.read(destination, want, user_);
        if (got == UINT32_MAX)
            return -1;
        return static_cast<ssize_t>(got < want ? got : want);
    }

private:
    const BASS_FILEPROCS procs_;
    void *const user_;
};

int freeChannel(uint32_t handle, ChannelSource source) {
    Engine &e = theEngine();
    std::shared_ptr<Channel> channel;
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        channel = e.registry.find(handle, source);
        if (!channel)
            return fail(BASS_ERROR_HANDLE, 0);
        Channel *const gone = channel.get();
        auto mixerWithout =
            channel->isDecoding()
                ? nullptr
                : e.mixer.channels().without([gone](Channel *c) { return c == gone; });
        e.registry.take(handle);
        retire(e, *channel, std::move(mixerWithout));
    }
    channel.reset(); // closes the decoder (or the last reader does)
    return succeed(1);
}

} // namespace

extern "C" {

uint32_t BASS_GetVersion(void) { return succeed(kVersion); }

int BASS_Init(int device, uint32_t freq, uint32_t, void *, const void *) {
    return guarded(0, [&] {
        if (device != 0 && device != 1)
            return fail(BASS_ERROR_DEVICE, 0);
        if (freq != kOutputFormat.rate)
            return fail(BASS_ERROR_ILLPARAM, 0);
        Engine &e = theEngine();
        std::lock_guard<std::mutex> lock(e.mutex);
        if (e.output)
            return fail(BASS_ERROR_ALREADY, 0);
        OutputError error = OutputError::NoDevice;
        e.mixer.resetCpu();
        e.mixer.levels().skipToNow();
        e.mixer.resetClock();
        e.mixer.setVolume(1.0f);
        if (device == 1) {
            // A sound server first; whatever else SDL finds where there is none.
            e.output = openPulseOutput(e.mixer, kOutputFormat, error);
            if (!e.output)
                e.output = openSdlOutput(e.mixer, kOutputFormat, error);
        } else {
            e.output = openSilentOutput(e.mixer, kOutputFormat, error);
        }
        if (!e.output)
            return fail(outputFailureCode(error), 0);
        return succeed(1);
    });
}

int BASS_Start(void) {
    return guarded(0, [] {
        Engine &e = theEngine();
        std::lock_guard<std::mutex> lock(e.mutex);
        if (!e.output)
            return fail(BASS_ERROR_INIT, 0);
        if (!e.output->start())
            return fail(BASS_ERROR_UNKNOWN, 0);
        return succeed(1);
    });
}

int BASS_Free(void) {
    return guarded(0, [] {
        Engine &e = theEngine();
        std::vector<std::shared_ptr<Channel>> channels;
        {
            std::lock_guard<std::mutex> lock(e.mutex);
            if (!e.output)
                return fail(BASS_ERROR_INIT, 0);
            channels = e.registry.takeAll();
            e.output.reset(); // stops and joins the output thread
            auto old = e.mixer.channels().publish(nullptr);
            for (auto &ch : channels)
                if (ch->isDecoding()) {
                    std::lock_guard<std::mutex> reader(ch->readerMutex());
                    ch->freed = true;
                }
        }
        channels.clear();
        return succeed(1);
    });
}

int BASS_ErrorGetCode(void) { return lastError(); }

float BASS_GetCPU(void) {
    return guarded(0.0f, [] {
        Engine &e = theEngine();
        std::lock_guard<std::mutex> lock(e.mutex);
        if (!e.output)
            return fail(BASS_ERROR_INIT, 0.0f);
        return succeed(e.mixer.cpuPercent());
    });
}

int BASS_GetOutputLevels(BASS_OUTPUTLEVELS *levels) {
    return guarded(0, [&] {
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
    });
}

int BASS_SetVolume(float volume) {
    return guarded(0, [&] {
        Engine &e = theEngine();
        std::lock_guard<std::mutex> lock(e.mutex);
        if (!e.output)
            return fail(BASS_ERROR_INIT, 0);
        if (!(volume >= 0.0f && volume <= 1.0f)) // also refuses NaN
            return fail(BASS_ERROR_ILLPARAM, 0);
        e.mixer.setVolume(volume);
        return succeed(1);
    });
}

float BASS_GetVolume(void) {
    return guarded(-1.0f, [] {
        Engine &e = theEngine();
        std::lock_guard<std::mutex> lock(e.mutex);
        if (!e.output)
            return fail(BASS_ERROR_INIT, -1.0f);
        return succeed(e.mixer.volume());
    });
}

HSTREAM BASS_StreamCreateFile(int mem, const void *file, uint64_t offset, uint64_t length, uint32_t flags) {
    return guarded(0u, [&] {
        return createChannel(mem, file, offset == 0 && length == 0, flags, kStreamFlags,
                             ChannelSource::Stream, 0);
    });
}

HSTREAM BASS_StreamCreateFileUser(uint32_t system, uint32_t flags, const BASS_FILEPROCS *procs,
                                  void *user) {
    if (!procs)
        return fail(BASS_ERROR_ILLPARAM, 0u);
    // Whatever happens from here, close is called once: by the input's
    // owner, or here when there is none.
    bool handedOver = false;
    struct CloseUnlessHandedOver {
        const BASS_FILEPROCS &procs;
        void *user;
        const bool &handedOver;
        ~CloseUnlessHandedOver() {
            if (!handedOver && procs.close)
                procs.close(user);
        }
    } closer{*procs, user, handedOver};
    return guarded(0u, [&] {
        if (system != STREAMFILE_BUFFER || !procs->read || (flags & ~kStreamFlags) != 0)
            return fail(BASS_ERROR_ILLPARAM, 0u);
        if ((flags & BASS_STREAM_DECODE) == 0)
            return fail(BASS_ERROR_NOTAVAIL, 0u);
        auto input = std::make_unique<CallerInput>(*procs, user);
        handedOver = true;
        // Opening reads the input: done without the lock.
        DecoderError error = DecoderError::Unknown;
        std::unique_ptr<Decoder> decoder = openForwardStreamDecoder(std::move(input), error);
        return addChannel(theEngine(), std::move(decoder), error,
                          ChannelKind{ChannelSource::Stream, ChannelUse::Decoding}, flags);
    });
}

HMUSIC BASS_MusicLoad(int mem, const void *file, uint64_t offset, uint32_t length, uint32_t flags,
                      uint32_t freq) {
    return guarded(0u, [&] {
        if (freq != 0 && (freq < 8000 || freq > 192000))
            return fail(BASS_ERROR_ILLPARAM, 0u);
        return createChannel(mem, file, offset == 0 && length == 0, flags, kMusicFlags,
                             ChannelSource::Module, freq == 0 ? kOutputFormat.rate : freq);
    });
}

int BASS_StreamGetHeaderLength(const void *file, uint64_t *frames, int *unwrittenLength) {
    return guarded(0, [&] {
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
    });
}

int BASS_MusicFree(HMUSIC handle) {
    return guarded(0, [&] { return freeChannel(handle, ChannelSource::Module); });
}

int BASS_StreamFree(HSTREAM handle) {
    return guarded(0, [&] { return freeChannel(handle, ChannelSource::Stream); });
}

int BASS_ChannelGetInfo(HCHANNEL handle, BASS_CHANNELINFO *info) {
    return withChannel(handle, 0, [&](Engine &, Channel &ch) {
        if (!info)
            return fail(BASS_ERROR_ILLPARAM, 0);
        info->freq = ch.rate();
        info->chans = ch.chans();
        info->flags = ch.openFlags();
        info->ctype = channelType(ch.kind().source);
        return succeed(1);
    });
}

int BASS_ChannelPlay(HCHANNEL handle, int restart) {
    return withChannel(handle, 0, [&](Engine &e, Channel &ch) {
        if (ch.isDecoding())
            return fail(BASS_ERROR_NOTAVAIL, 0);
        if (restart != 0) {
            const Channel::State before = ch.stop();
            bool atStart;
            try {
                atStart = seekChannel(e, ch, 0);
            } catch (...) {
                ch.undoStop(before);
                throw;
            }
            if (!atStart)
                return fail(BASS_ERROR_NOTAVAIL, 0);
        }
        if (!ch.start())
            return fail(BASS_ERROR_ENDED, 0);
        if (e.output)
            e.output->wake();
        return succeed(1);
    });
}

int BASS_ChannelPause(HCHANNEL handle) {
    return withChannel(handle, 0, [](Engine &e, Channel &ch) {
        if (ch.isDecoding())
            return fail(BASS_ERROR_NOTAVAIL, 0);
        switch (ch.pause()) {
        case Channel::Playing:
            waitUntilHeardInFull(e, ch);
            return succeed(1);
        case Channel::Paused:
            return fail(BASS_ERROR_ALREADY, 0);
        default:
            return fail(BASS_ERROR_NOTAVAIL, 0);
        }
    });
}

int BASS_ChannelStop(HCHANNEL handle) {
    return withChannel(handle, 0, [](Engine &e, Channel &ch) {
        if (ch.isDecoding())
            return fail(BASS_ERROR_NOTAVAIL, 0);
        if (ch.stop() == Channel::Playing)
            waitUntilHeardInFull(e, ch);
        return succeed(1);
    });
}

uint32_t BASS_ChannelIsActive(HCHANNEL handle) {
    return withChannel(handle, BASS_ACTIVE_STOPPED, [](Engine &, Channel &ch) {
        switch (ch.state()) {
        case Channel::Playing:
            return succeed(BASS_ACTIVE_PLAYING);
        case Channel::Paused:
            return succeed(BASS_ACTIVE_PAUSED);
        default:
            return succeed(BASS_ACTIVE_STOPPED);
        }
    });
}

uint64_t BASS_ChannelGetLength(HCHANNEL handle, uint32_t mode) {
    constexpr uint64_t kFailed = ~uint64_t(0);
    return withChannel(handle, kFailed, [&](Engine &, Channel &ch) {
        if (mode != BASS_POS_BYTE)
            return fail(BASS_ERROR_ILLPARAM, kFailed);
        if (ch.length() == Decoder::kUnknownLength)
            return fail(BASS_ERROR_NOTAVAIL, kFailed);
        return succeed(ch.length() * ch.frameBytes());
    });
}

uint64_t BASS_ChannelGetPosition(HCHANNEL handle, uint32_t mode) {
    constexpr uint64_t kFailed = ~uint64_t(0);
    return withChannel(handle, kFailed, [&](Engine &e, Channel &ch) {
        if (mode != BASS_POS_BYTE)
            return fail(BASS_ERROR_ILLPARAM, kFailed);
        uint64_t frame;
        if (ch.isDecoding()) {
            std::lock_guard<std::mutex> reader(ch.readerMutex());
            frame = ch.renderedPosition();
        } else {
            frame = ch.heardPosition(e.mixer.heardFrames());
        }
        return succeed(frame * ch.frameBytes());
    });
}

int BASS_ChannelSetPosition(HCHANNEL handle, uint64_t pos, uint32_t mode) {
    return withChannel(handle, 0, [&](Engine &e, Channel &ch) {
        if (mode != BASS_POS_BYTE)
            return fail(BASS_ERROR_ILLPARAM, 0);
        const uint64_t frame = pos / ch.frameBytes();
        if (ch.forwardOnly()) {
            // A decoding channel (see BASS_StreamCreateFileUser): only ahead
            // of what its decoder has read, as far as the input goes.
            std::lock_guard<std::mutex> reader(ch.readerMutex());
            if (!ch.canSkipTo(frame))
                return fail(BASS_ERROR_NOTAVAIL, 0);
            if (!ch.seekTo(frame))
                return fail(BASS_ERROR_ILLPARAM, 0);
            return succeed(1);
        }
        if (ch.length() == Decoder::kUnknownLength)
            return fail(BASS_ERROR_NOTAVAIL, 0);
        if (frame > ch.length())
            return fail(BASS_ERROR_ILLPARAM, 0);
        if (!seekChannel(e, ch, frame))
            return fail(BASS_ERROR_NOTAVAIL, 0);
        return succeed(1);
    });
}

double BASS_ChannelBytes2Seconds(HCHANNEL handle, uint64_t pos) {
    return withChannel(handle, -1.0, [&](Engine &, Channel &ch) {
        const uint64_t frames = pos / ch.frameBytes();
        return succeed(static_cast<double>(frames) / static_cast<double>(ch.rate()));
    });
}

HSYNC BASS_ChannelSetSync(HCHANNEL handle, uint32_t type, uint64_t param, SYNCPROC *proc, void *user) {
    return withChannel(handle, 0u, [&](Engine &e, Channel &ch) {
        if (type != BASS_SYNC_END || param != 0 || !proc)
            return fail(BASS_ERROR_ILLPARAM, 0u);
        const HSYNC sync = e.registry.newHandle();
        if (sync == 0)
            return fail(BASS_ERROR_MEM, 0u);
        auto next = ch.syncs().withAdded(SyncEntry{sync, SyncEvent::End, proc, user});
        e.registry.addSync(sync, handle);
        publishProcedures(e, ch, ch.syncs(), std::move(next));
        return succeed(sync);
    });
}

int BASS_ChannelRemoveSync(HCHANNEL handle, HSYNC sync) {
    return withChannel(handle, 0, [&](Engine &e, Channel &ch) {
        if (!e.registry.syncBelongsTo(sync, handle))
            return fail(BASS_ERROR_HANDLE, 0);
        publishProcedures(e, ch, ch.syncs(), ch.syncs().withRemoved(sync));
        e.registry.removeSync(sync);
        return succeed(1);
    });
}

const char *BASS_ChannelGetTags(HCHANNEL handle, uint32_t tag) {
    const char *const kFailed = nullptr;
    return withChannel(handle, kFailed, [&](Engine &, Channel &ch) {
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
            return fail(BASS_ERROR_ILLPARAM, kFailed);
        }
        const char *text = ch.tag(which);
        if (!text)
            return fail(BASS_ERROR_NOTAVAIL, kFailed);
        return succeed(text);
    });
}

int BASS_ChannelSetAttribute(HCHANNEL handle, uint32_t attrib, float value) {
    return withChannel(handle, 0, [&](Engine &, Channel &ch) {
        if (attrib != BASS_ATTRIB_FREQ)
            return fail(BASS_ERROR_ATTRIB, 0);
        if (!(value >= 100.0f && value <= 100000.0f)) // also refuses NaN
            return fail(BASS_ERROR_VALUE, 0);
        // The resampler fails only when it cannot get the memory for a
        // converter.
        if (!ch.setPlaybackRate(value))
            return fail(BASS_ERROR_MEM, 0);
        return succeed(1);
    });
}

uint64_t BASS_ChannelSeconds2Bytes(HCHANNEL handle, double seconds) {
    constexpr uint64_t kFailed = ~uint64_t(0);
    return withChannel(handle, kFailed, [&](Engine &, Channel &ch) {
        // The nearest frame: 0.7 s is frame 30870 at 44100 Hz, not 30869.
        const double frames = std::round(seconds * ch.rate());
        // Refuses NaN, negative times and counts that do not fit.
        if (!(frames >= 0.0 && frames <= 9007199254740992.0))
            return fail(BASS_ERROR_ILLPARAM, kFailed);
        return succeed(static_cast<uint64_t>(frames) * ch.chans() * sizeof(int16_t));
    });
}

HDSP BASS_ChannelSetDSP(HCHANNEL handle, DSPPROC *proc, void *user, int priority) {
    return withChannel(handle, 0u, [&](Engine &e, Channel &ch) {
        if (!proc)
            return fail(BASS_ERROR_ILLPARAM, 0u);
        const HDSP dsp = e.registry.newHandle();
        if (dsp == 0)
            return fail(BASS_ERROR_MEM, 0u);
        auto next = ch.dsps().withAdded(DspEntry{dsp, proc, user, priority});
        e.registry.addDsp(dsp, handle);
        publishProcedures(e, ch, ch.dsps(), std::move(next));
        return succeed(dsp);
    });
}

int BASS_ChannelRemoveDSP(HCHANNEL handle, HDSP dsp) {
    return withChannel(handle, 0, [&](Engine &e, Channel &ch) {
        if (!e.registry.dspBelongsTo(dsp, handle))
            return fail(BASS_ERROR_HANDLE, 0);
        publishProcedures(e, ch, ch.dsps(), ch.dsps().withRemoved(dsp));
        e.registry.removeDsp(dsp);
        return succeed(1);
    });
}

int BASS_ChannelSetJournal(HCHANNEL handle, JOURNALPROC *proc, void *user) {
    return withChannel(handle, 0, [&](Engine &e, Channel &ch) {
        // The public and the inside's event have one layout (checked above).
        auto *inside = reinterpret_cast<JournalProcedure *>(proc);
        if (ch.isDecoding()) {
            std::lock_guard<std::mutex> reader(ch.readerMutex());
            ch.setJournal(inside, user);
        } else {
            SkippedByMixer mark(e, ch);
            ch.setJournal(inside, user);
        }
        return succeed(1);
    });
}

uint32_t BASS_ChannelGetData(HCHANNEL handle, void *buffer, uint32_t length) {
    constexpr uint32_t kFailed = ~uint32_t(0);
    return guarded(kFailed, [&] {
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
    });
}

} // extern "C"
