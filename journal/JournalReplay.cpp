// The replay: a decoding channel of the journal's file with one DSP procedure
// that runs the replay's own stages on each block, split at the frames where
// the journal's stage changes lie (the stages give the same frames however a
// block is split), and output asked for in pieces that end where a new pitch,
// a seek or a new output volume came, which are made there, before the next
// piece; each piece is scaled by the volume in force as the engine's mix
// scaled it.
#include "JournalReplay.h"

#include <algorithm>
#include <stdexcept>

#include "EqualizerSettings.h"
#include "OutputVolume.h"
#include "StageSet.h"
#include "audio_engine.h"

namespace {

// The pitch slider's positions give whole rates; this is only a neighbour
// for making the engine take a new converter at the rate it has.
float OtherRate(float hz) {
    return hz < static_cast<float>(StageSettings::MaxPitchHz) ? hz + 1.0f : hz - 1.0f;
}

std::runtime_error Failure(const std::string &why) { return std::runtime_error(why); }

} // namespace

struct JournalReplay::Impl {
    explicit Impl(const Journal &j);
    ~Impl();

    static void OnEvent(HCHANNEL, const BASS_JOURNALEVENT *event, void *user) {
        if (event->kind == BASS_JOURNAL_BLOCK)
            static_cast<Impl *>(user)->blockFrame = event->sourceFrame;
    }
    static void RunDsp(HDSP, HCHANNEL, void *buffer, uint32_t length, void *user) {
        static_cast<Impl *>(user)->Run(static_cast<unsigned char *>(buffer), length);
    }
    void Run(unsigned char *bytes, uint32_t length);
    void RunChain(unsigned char *bytes, uint32_t length);
    void ApplyStageChange(const JournalChange &c);
    void SetRate(float hz);
    void EnsureRate(float hz);
    uint64_t SegmentEnd() const;
    size_t Next(int16_t *out, size_t frames);

    const Journal journal;
    StageSet stages;
    HCHANNEL channel = 0;
    bool module = false;
    std::vector<StageId> chain;
    // Stage changes are taken by the DSP procedure, pitches and seeks by
    // Next; both go through the changes in order, each up to the next seek
    // not yet made.
    size_t stageCursor = 0;
    size_t outputCursor = 0;
    uint64_t blockFrame = 0;
    uint64_t segmentOutput = 0;
    float requested = 0.0f; // the last rate set (0: none)
    float volume = 1.0f;    // the output volume in force
    uint32_t rate = BASS_OUTPUT_FREQ;
    uint64_t total = 0, given = 0;
};

JournalReplay::Impl::Impl(const Journal &j) : journal(j) {
    std::string why;
    if (!journal.SourceUnchanged(why))
        throw Failure(why);
    const std::string &path = journal.source.path;
    module = journal.source.module;
    channel = module ? BASS_MusicLoad(0, path.c_str(), 0, 0,
                                      BASS_STREAM_DECODE | BASS_SAMPLE_LOOP | BASS_MUSIC_RAMP,
                                      BASS_OUTPUT_FREQ)
                     : BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
    if (!channel)
        throw Failure(path + ": cannot be opened for the replay (engine error " +
                      std::to_string(BASS_ErrorGetCode()) + ")");
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(channel, &info);
    if (info.chans != 2 || info.freq != journal.source.rate)
        throw Failure(path + ": is not the file the journal was made of (" +
                      std::to_string(info.freq) + " Hz, " + std::to_string(info.chans) +
                      " channels)");

    // The state at the first frame.
    ApplyParameters(journal.settings, stages);
    for (int i = 0; i < 4; ++i) {
        stages.equalizer.InHistory[i] = journal.equalizerCarry.in[i];
        stages.equalizer.OutHistory[i] = journal.equalizerCarry.out[i];
    }
    for (int i = 0; i < StageCount; ++i)
        if (journal.settings.on[i]) {
            chain.push_back(static_cast<StageId>(i));
            stages.Slot(static_cast<StageId>(i)).stage->prepare(info.freq);
        }
    if (!BASS_ChannelSetJournal(channel, &Impl::OnEvent, this) ||
        !BASS_ChannelSetDSP(channel, &Impl::RunDsp, this, 0))
        throw Failure(path + ": the engine refused the replay (error " +
                      std::to_string(BASS_ErrorGetCode()) + ")");

    // A file played at another rate than the output's always went through
    // the resampler; one at the output rate only once a pitch was set.
    bool resampled = info.freq != BASS_OUTPUT_FREQ || journal.settings.pitchHz != 0;
    for (const JournalChange &c : journal.changes) {
        if (c.kind == JournalChange::Kind::Pitch ||
            (c.kind == JournalChange::Kind::Seek && c.pitchHz != 0))
            resampled = true;
        if (c.kind == JournalChange::Kind::Seek)
            total += c.output;
    }
    total += journal.endOutput;
    rate = resampled ? BASS_OUTPUT_FREQ : info.freq;
    if (journal.settings.pitchHz != 0)
        SetRate(static_cast<float>(journal.settings.pitchHz));
    else if (info.freq != BASS_OUTPUT_FREQ)
        SetRate(static_cast<float>(info.freq));
}

JournalReplay::Impl::~Impl() {
    if (!channel)
        return;
    if (module)
        BASS_MusicFree(channel);
    else
        BASS_StreamFree(channel);
}

void JournalReplay::Impl::SetRate(float hz) {
    if (!BASS_ChannelSetAttribute(channel, BASS_ATTRIB_FREQ, hz))
        throw Failure("cannot set the rate " + std::to_string(hz) + " Hz (engine error " +
                      std::to_string(BASS_ErrorGetCode()) + ")");
    requested = hz;
}

void JournalReplay::Impl::EnsureRate(float hz) {
    const float own = static_cast<float>(journal.source.rate);
    const float want = hz == 0.0f ? own : hz;
    const float have = requested == 0.0f ? own : requested;
    if (want != have)
        SetRate(want);
}

void JournalReplay::Impl::ApplyStageChange(const JournalChange &c) {
    switch (c.kind) {
    case JournalChange::Kind::Chain:
        for (StageId s : c.chain)
            if (std::find(chain.begin(), chain.end(), s) == chain.end())
                stages.Slot(s).stage->prepare(journal.source.rate); // as a switch-on does
        chain = c.chain;
        break;
    case JournalChange::Kind::Equalizer: {
        int32_t positions[BandCount];
        for (int i = 0; i < BandCount; ++i)
            positions[i] = -c.bandGains[i];
        ApplyEqualizerSliders(stages.equalizer, positions, -c.amplification,
                              StageSettings::MaxAmplification);
        break;
    }
    case JournalChange::Kind::EqualizerFilter:
        stages.equalizer.PublishCombined(c.filter);
        break;
    case JournalChange::Kind::EqualizerMode:
        stages.equalizer.SetMode(c.mode);
        break;
    case JournalChange::Kind::AdjustableEcho:
        stages.delayEcho.EchoDelayMs.store(c.delayMs);
        stages.delayEcho.EchoDecay.store(c.decay);
        break;
    case JournalChange::Kind::Reverb:
        stages.reverb.ReverbDelayMs.store(c.delayMs);
        stages.reverb.ReverbDecay.store(c.decay);
        break;
    case JournalChange::Kind::Pitch:
    case JournalChange::Kind::Seek:
    case JournalChange::Kind::Volume:
        break;
    }
}

void JournalReplay::Impl::RunChain(unsigned char *bytes, uint32_t length) {
    if (length == 0)
        return;
    for (StageId s : chain) {
        const StageSlot &slot = stages.Slot(s);
        slot.procedure(0, channel, bytes, length, slot.user);
    }
}

void JournalReplay::Impl::Run(unsigned char *bytes, uint32_t length) {
    const uint64_t end = blockFrame + length / 4;
    uint64_t at = blockFrame;
    const std::vector<JournalChange> &changes = journal.changes;
    while (stageCursor < changes.size()) {
        const JournalChange &c = changes[stageCursor];
        if (c.kind == JournalChange::Kind::Seek)
            break; // the next segment's, once the seek is made
        if (!c.IsStageChange()) {
            ++stageCursor;
            continue;
        }
        if (c.frame >= end)
            break;
        if (c.frame > at) {
            RunChain(bytes + (at - blockFrame) * 4, static_cast<uint32_t>((c.frame - at) * 4));
            at = c.frame;
        }
        ApplyStageChange(c);
        ++stageCursor;
    }
    RunChain(bytes + (at - blockFrame) * 4, static_cast<uint32_t>((end - at) * 4));
}

// The output frames of the segment before the next pitch or seek (or its end).
uint64_t JournalReplay::Impl::SegmentEnd() const {
    for (size_t i = outputCursor; i < journal.changes.size(); ++i) {
        const JournalChange &c = journal.changes[i];
        if (!c.IsStageChange())
            return c.output;
    }
    return journal.endOutput;
}

size_t JournalReplay::Impl::Next(int16_t *out, size_t frames) {
    const std::vector<JournalChange> &changes = journal.changes;
    size_t done = 0;
    while (done < frames) {
        // The pitches and seeks due now.
        while (outputCursor < changes.size()) {
            const JournalChange &c = changes[outputCursor];
            if (c.IsStageChange()) {
                ++outputCursor;
                continue;
            }
            if (c.output > segmentOutput)
                break;
            if (c.kind == JournalChange::Kind::Volume) {
                volume = c.volume;
            } else if (c.kind == JournalChange::Kind::Pitch) {
                // A converter takes over even at the rate in force.
                if (c.pitchHz == requested)
                    SetRate(OtherRate(c.pitchHz));
                SetRate(c.pitchHz);
            } else {
                // The stage changes before the seek are all made (even those
                // at frames the segment never read: they changed nothing).
                while (stageCursor < outputCursor)
                    ApplyStageChange(changes[stageCursor++]);
                EnsureRate(c.pitchHz);
                // As in the player: a seek the source cannot make ends the
                // channel, and that is what the segment holds.
                BASS_ChannelSetPosition(channel, c.seekTarget * 4, BASS_POS_BYTE);
                segmentOutput = 0;
                stageCursor = outputCursor + 1;
            }
            ++outputCursor;
        }
        const uint64_t end = SegmentEnd();
        const bool last = outputCursor >= changes.size();
        if (segmentOutput >= end && last)
            break;
        const uint64_t want = std::min<uint64_t>(frames - done, end - segmentOutput);
        if (want == 0)
            continue;
        const uint32_t got =
            BASS_ChannelGetData(channel, out + done * 2, static_cast<uint32_t>(want * 4));
        if (got == static_cast<uint32_t>(-1) || got == 0)
            throw Failure(journal.source.path + ": the file gave out after " +
                          std::to_string(given + done) + " frames, before the journal's end at " +
                          std::to_string(total));
        // As the mix scales them (the pieces end where a new volume starts).
        ScaleByOutputVolume(out + done * 2, got / 2, volume);
        done += got / 4;
        segmentOutput += got / 4;
    }
    given += done;
    return done;
}

JournalReplay::JournalReplay(const Journal &journal) : impl_(std::make_unique<Impl>(journal)) {}
JournalReplay::~JournalReplay() = default;
uint32_t JournalReplay::Rate() const { return impl_->rate; }
uint64_t JournalReplay::TotalFrames() const { return impl_->total; }
size_t JournalReplay::Next(int16_t *out, size_t frames) { return impl_->Next(out, frames); }
