// The output thread's side pushes entries (Record, ParametersInForce); the
// window thread's side turns them into the journal's changes (Take), leaving
// out those that change nothing.
#include "JournalRecorder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace {

// Entries the ring holds: at the fastest (a slider dragged, a block every
// 256 frames at the highest pitch, every stage telling) about 4 s, and
// minutes at any usual pace.
constexpr size_t RingEntries = 8192;
constexpr int ProgressShift = 48;
constexpr uint64_t ProgressOutputMask = (uint64_t{1} << ProgressShift) - 1;

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameFilter(const CombinedCoefficients &a, const CombinedCoefficients &b) {
    return SameBits(a.TwoAlpha, b.TwoAlpha) && SameBits(a.TwoBeta, b.TwoBeta) &&
           SameBits(a.TwoGamma, b.TwoGamma) && SameBits(a.Amplification, b.Amplification);
}

} // namespace

struct JournalRecorder::Entry {
    enum Kind : uint32_t { Chain, Parameters, Rate, Seek, Volume } kind = Chain;
    uint32_t stage = StageCount; // Parameters
    uint64_t position = 0;       // source frame (Chain, Parameters) or output (Rate, Seek, Volume)
    uint64_t target = 0;         // Seek
    uint64_t landed = 0;         // Seek
    float rate = 0.0f;           // Rate; Seek: the segment's; Volume: the volume
    uint32_t chainCount = 0;     // Chain: the stages in their order (StageCount: no stage)
    uint8_t chain[BASS_JOURNAL_MAX_DSPS] = {};
    HDSP handles[BASS_JOURNAL_MAX_DSPS] = {}; // and their registrations
    StageParameters parameters;
};

// What the drained changes have put in force (window thread).
struct JournalRecorder::State {
    EqualizerMode mode = EqualizerMode::Combined;
    uint32_t accuratePublication = 0; // of the cascade's set last told (0: none)
    std::vector<StageId> chain;
    std::vector<HDSP> handles; // of the chain's registrations
    CombinedCoefficients filter{};
    int32_t delayEchoMs = 0, reverbMs = 0;
    double delayEchoDecay = 0.0, reverbDecay = 0.0;
    bool anyPitchOrSeek = false; // nothing before the first frame any more
    uint64_t segment = 0;
};

JournalRecorder::JournalRecorder(StageSet &stages)
    : stages_(stages), ring_(std::make_unique<EntryRing<Entry>>(RingEntries)),
      state_(std::make_unique<State>()) {
    for (int i = 0; i < StageCount; ++i)
        stages_.Slot(static_cast<StageId>(i)).stage->SetWatch(this);
}

JournalRecorder::~JournalRecorder() {
    if (channel_)
        BASS_ChannelSetJournal(channel_, nullptr, nullptr);
    for (int i = 0; i < StageCount; ++i)
        stages_.Slot(static_cast<StageId>(i)).stage->SetWatch(nullptr);
}

// ------------------------------------------------------------ output thread

void JournalRecorder::OnEngineEvent(HCHANNEL, const BASS_JOURNALEVENT *event, void *user) {
    static_cast<JournalRecorder *>(user)->Record(*event);
}

void JournalRecorder::Record(const BASS_JOURNALEVENT &event) noexcept {
    Entry e;
    switch (event.kind) {
    case BASS_JOURNAL_BLOCK:
        blockFrame_ = event.sourceFrame;
        if (!event.dspChanged)
            return;
        e.kind = Entry::Chain;
        e.position = event.sourceFrame;
        e.chainCount = std::min<uint32_t>(event.dspCount, BASS_JOURNAL_MAX_DSPS);
        for (uint32_t i = 0; i < e.chainCount; ++i) {
            e.chain[i] = static_cast<uint8_t>(StageOfUser(event.dspUsers[i]));
            e.handles[i] = event.dspHandles[i];
        }
        break;
    case BASS_JOURNAL_RATE:
        e.kind = Entry::Rate;
        e.position = event.output;
        e.rate = event.rate;
        break;
    case BASS_JOURNAL_SEEK:
        e.kind = Entry::Seek;
        e.position = event.output;
        e.target = event.target;
        e.landed = event.sourceFrame;
        e.rate = event.rate;
        ++segment_;
        break;
    case BASS_JOURNAL_VOLUME:
        e.kind = Entry::Volume;
        e.position = event.output;
        e.rate = event.volume;
        break;
    case BASS_JOURNAL_OUTPUT:
        progress_.store((segment_ << ProgressShift) | (event.output & ProgressOutputMask),
                        std::memory_order_release);
        return;
    default:
        return;
    }
    ring_->push(e);
}

void JournalRecorder::ParametersInForce(const Stage *stage,
                                        const StageParameters &parameters) noexcept {
    Entry e;
    e.kind = Entry::Parameters;
    e.position = blockFrame_;
    for (int i = 0; i < StageCount; ++i)
        if (stages_.Slot(static_cast<StageId>(i)).stage == stage)
            e.stage = static_cast<uint32_t>(i);
    e.parameters = parameters;
    ring_->push(e);
}

StageId JournalRecorder::StageOfUser(const void *user) const {
    for (int i = 0; i < StageCount; ++i)
        if (stages_.Slot(static_cast<StageId>(i)).user == user)
            return static_cast<StageId>(i);
    return StageCount;
}

// ------------------------------------------------------------ window thread

void JournalRecorder::Begin(HCHANNEL channel, const std::string &path) {
    if (channel_)
        BASS_ChannelSetJournal(channel_, nullptr, nullptr);
    channel_ = 0;
    // Whatever the last file's channel left is of no use any more.
    ring_->drain([](const Entry &) {});
    ring_->clearLost();
    progress_.store(0, std::memory_order_relaxed);
    segment_ = 0;
    journal_ = Journal();
    segmentOf_.clear();
    *state_ = State();
    problem_.clear();
    active_ = false;

    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(channel, &info))
        return;
    JournalSource &source = journal_.source;
    source.path = path;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        source.size = static_cast<uint64_t>(st.st_size);
        source.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    source.rate = info.freq;
    source.module = info.ctype == BASS_CTYPE_MUSIC;
    journal_.startFrame = BASS_ChannelGetPosition(channel, BASS_POS_BYTE) / 4;

    // The parameters as they are now; the switches come with the first block.
    StageSettings &settings = journal_.settings;
    settings.adjustableEchoMs = state_->delayEchoMs = stages_.delayEcho.EchoDelayMs.load();
    settings.adjustableEchoDecay = state_->delayEchoDecay = stages_.delayEcho.EchoDecay.load();
    settings.reverbMs = state_->reverbMs = stages_.reverb.ReverbDelayMs.load();
    settings.reverbDecay = state_->reverbDecay = stages_.reverb.ReverbDecay.load();
    uint32_t publication = 0;
    const Equalizer &eq = stages_.equalizer;
    settings.equalizerMode = state_->mode = eq.Mode();
    state_->filter = eq.PublishedCombined(publication);
    PositionsDesign design;
    if (eq.Designs.Find(publication, design) &&
        design.ampMaximum == StageSettings::MaxAmplification) {
        for (int i = 0; i < BandCount; ++i)
            settings.bandGains[i] = -design.bandPositions[i];
        settings.amplification = -design.ampPosition;
    } else {
        // Not designed from slider positions: what the equalizer tells when it
        // first runs is recorded whatever it is.
        const double unknown = std::numeric_limits<double>::quiet_NaN();
        state_->filter = CombinedCoefficients{unknown, unknown, unknown, unknown};
    }
    // The history the equalizer's recursion goes on from (it is not running:
    // the last channel is freed, this one has not started).
    for (int i = 0; i < 4; ++i) {
        journal_.equalizerCarry.in[i] = eq.InHistory[i];
        journal_.equalizerCarry.out[i] = eq.OutHistory[i];
    }
    if (!BASS_ChannelSetJournal(channel, &JournalRecorder::OnEngineEvent, this))
        return;
    channel_ = channel;
    active_ = true;
}

void JournalRecorder::Drain() {
    ring_->drain([this](const Entry &e) {
        if (active_)
            Take(e);
    });
}

void JournalRecorder::Add(JournalChange change) {
    // The volume acts after the stages and the pitch: what lies before the
    // first frame stays in the header.
    if (!change.IsStageChange() && change.kind != JournalChange::Kind::Volume)
        state_->anyPitchOrSeek = true;
    journal_.changes.push_back(std::move(change));
    segmentOf_.push_back(static_cast<uint32_t>(state_->segment));
}

void JournalRecorder::Take(const Entry &e) {
    State &st = *state_;
    // Before anything was delivered from the first frame on: in the header.
    const bool atStart = !st.anyPitchOrSeek && e.position == journal_.startFrame;
    JournalChange c;
    c.frame = e.position;
    switch (e.kind) {
    case Entry::Chain: {
        std::vector<StageId> chain;
        std::vector<HDSP> handles;
        for (uint32_t i = 0; i < e.chainCount; ++i) {
            if (e.chain[i] >= StageCount) {
                problem_ = "a procedure that is none of the player's stages ran on the file";
                return;
            }
            chain.push_back(static_cast<StageId>(e.chain[i]));
            handles.push_back(e.handles[i]);
        }
        // A stage switched off and on again between two blocks started
        // afresh: first the chain without it, at the same frame.
        std::vector<StageId> kept;
        bool restarted = false;
        for (size_t i = 0; i < st.chain.size(); ++i) {
            const auto at = std::find(chain.begin(), chain.end(), st.chain[i]);
            if (at == chain.end())
                continue;
            if (handles[static_cast<size_t>(at - chain.begin())] == st.handles[i])
                kept.push_back(st.chain[i]);
            else
                restarted = true;
        }
        st.handles = handles;
        if (chain == st.chain && !restarted)
            return;
        if (restarted) {
            JournalChange off;
            off.kind = JournalChange::Kind::Chain;
            off.frame = e.position;
            off.chain = kept;
            Add(off);
        }
        st.chain = chain;
        if (atStart && !restarted && std::is_sorted(chain.begin(), chain.end())) {
            journal_.settings.on.fill(false);
            for (StageId s : chain)
                journal_.settings.on[s] = true;
            return;
        }
        c.kind = JournalChange::Kind::Chain;
        c.chain = chain;
        Add(c);
        return;
    }
    case Entry::Parameters: {
        const StageParameters &p = e.parameters;
        if (e.stage == StageEqualizer && (p.kind == 0 || p.kind == 1)) {
            const EqualizerMode mode =
                p.kind == 1 ? EqualizerMode::Accurate : EqualizerMode::Combined;
            if (mode != st.mode) {
                st.mode = mode;
                if (atStart) {
                    journal_.settings.equalizerMode = mode;
                } else {
                    JournalChange m;
                    m.kind = JournalChange::Kind::EqualizerMode;
                    m.frame = e.position;
                    m.mode = mode;
                    Add(m);
                }
            }
        }
        if (e.stage == StageEqualizer && p.kind == 1) {
            // Every set the cascade takes is one (a new one starts a new ramp,
            // even to the same values). One the sliders did not design (made
            // for the rate at a switch-on) the replay's own switch-on makes.
            if (p.publication == st.accuratePublication)
                return;
            st.accuratePublication = p.publication;
            PositionsDesign design;
            if (!stages_.equalizer.AccurateDesigns.Find(p.publication, design) ||
                design.ampMaximum != StageSettings::MaxAmplification)
                return;
            c.kind = JournalChange::Kind::Equalizer;
            for (int i = 0; i < BandCount; ++i)
                c.bandGains[i] = -design.bandPositions[i];
            c.amplification = -design.ampPosition;
            // The combined filter is designed anew with it.
            const double unknown = std::numeric_limits<double>::quiet_NaN();
            st.filter = CombinedCoefficients{unknown, unknown, unknown, unknown};
            Add(c);
            return;
        }
        if (e.stage == StageEqualizer && p.kind == 0 && p.count == 4) {
            const CombinedCoefficients f{p.values[0], p.values[1], p.values[2], p.values[3]};
            if (SameFilter(f, st.filter))
                return;
            st.filter = f;
            PositionsDesign design;
            if (stages_.equalizer.Designs.Find(p.publication, design) &&
                design.ampMaximum == StageSettings::MaxAmplification) {
                c.kind = JournalChange::Kind::Equalizer;
                for (int i = 0; i < BandCount; ++i)
                    c.bandGains[i] = -design.bandPositions[i];
                c.amplification = -design.ampPosition;
                if (atStart) {
                    journal_.settings.bandGains = c.bandGains;
                    journal_.settings.amplification = c.amplification;
                    return;
                }
            } else {
                c.kind = JournalChange::Kind::EqualizerFilter;
                c.filter = f;
            }
            Add(c);
            return;
        }
        if ((e.stage == StageDelayEcho || e.stage == StageReverb) && p.count == 2) {
            const bool echo = e.stage == StageDelayEcho;
            int32_t &ms = echo ? st.delayEchoMs : st.reverbMs;
            double &decay = echo ? st.delayEchoDecay : st.reverbDecay;
            const int32_t newMs = static_cast<int32_t>(p.values[0]);
            if (newMs == ms && SameBits(p.values[1], decay))
                return;
            ms = newMs;
            decay = p.values[1];
            if (atStart) {
                (echo ? journal_.settings.adjustableEchoMs : journal_.settings.reverbMs) = ms;
                (echo ? journal_.settings.adjustableEchoDecay : journal_.settings.reverbDecay) =
                    decay;
                return;
            }
            c.kind = echo ? JournalChange::Kind::AdjustableEcho : JournalChange::Kind::Reverb;
            c.delayMs = ms;
            c.decay = decay;
            Add(c);
            return;
        }
        problem_ = "a stage told parameters of a kind this journal does not know";
        return;
    }
    case Entry::Rate:
        c.kind = JournalChange::Kind::Pitch;
        c.output = e.position;
        c.pitchHz = e.rate;
        if (!st.anyPitchOrSeek && e.position == 0 &&
            e.rate == static_cast<float>(static_cast<int32_t>(e.rate)) &&
            journal_.settings.pitchHz == 0) {
            journal_.settings.pitchHz = static_cast<int32_t>(e.rate);
            return;
        }
        Add(c);
        return;
    case Entry::Seek:
        c.kind = JournalChange::Kind::Seek;
        c.output = e.position;
        c.seekTarget = e.target;
        c.seekLanded = e.landed;
        c.pitchHz = e.rate;
        Add(c);
        ++st.segment;
        return;
    case Entry::Volume:
        c.kind = JournalChange::Kind::Volume;
        c.output = e.position;
        c.volume = e.rate;
        Add(c);
        return;
    }
}

bool JournalRecorder::Current(Journal &journal, std::string &error) {
    if (!active_) {
        error = "no file has played yet: there is no journal to keep";
        return false;
    }
    // What was delivered, then every entry written before it.
    const uint64_t progress = progress_.load(std::memory_order_acquire);
    Drain();
    if (ring_->lost()) {
        error = "changes were lost (the journal was not read for too long): it cannot be replayed "
                "exactly";
        return false;
    }
    if (!problem_.empty()) {
        error = problem_;
        return false;
    }
    const uint64_t segment = progress >> ProgressShift;
    const uint64_t output = progress & ProgressOutputMask;
    Journal copy = journal_;
    copy.changes.clear();
    for (size_t i = 0; i < journal_.changes.size(); ++i) {
        const JournalChange &c = journal_.changes[i];
        if (segmentOf_[i] > segment)
            break;
        if (segmentOf_[i] == segment && !c.IsStageChange() && c.output > output)
            break;
        copy.changes.push_back(c);
    }
    copy.endOutput = output;
    journal = std::move(copy);
    return true;
}
