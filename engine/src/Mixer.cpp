#include "Mixer.h"

#include "Channel.h"
#include "SampleConversion.h"
#include "StreamFormatLimits.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace engine {

Mixer::Mixer(const OutputFormat &format)
    : format_(format), mix_(format.blockFrames * 2),
      channelBuffer_(format.blockFrames * static_cast<size_t>(kMaxStreamChannels)) {}

Mixer::~Mixer() = default;

void Mixer::render(int16_t *out, size_t frames) {
    blockState_.fetch_add(1, std::memory_order_seq_cst);
    const int64_t start = steadyNowNs();
    bool played = false;
    const auto *list = channels_.load();
    // One volume for the whole call: a new one takes effect at its first
    // frame, where the channels' journals hear of it.
    const float volume = volume_.load(std::memory_order_relaxed);
    uint64_t device = framesRendered_.load(std::memory_order_relaxed);
    while (frames > 0) {
        const size_t n = std::min(frames, static_cast<size_t>(format_.blockFrames));
        // The first stereo channel renders straight into out: alone, its
        // frames are the mix as they are (a 16-bit sum of one, saturated, is
        // itself). Only a second channel makes the mixer sum in 32 bits.
        bool inOut = false;  // out holds the frames of the one channel so far
        bool summed = false; // mix_ holds the sum of the channels so far
        if (list) {
            for (Channel *ch : *list) {
                if (ch->state() != Channel::Playing || ch->seeking())
                    continue;
                played = true;
                if (!inOut && !summed && ch->chans() == 2) {
                    const size_t got = ch->renderAt(out, n, device, volume);
                    std::fill(out + got * 2, out + n * 2, int16_t{0});
                    inOut = true;
                    continue;
                }
                if (!summed) {
                    std::fill(mix_.begin(), mix_.begin() + static_cast<std::ptrdiff_t>(n * 2), 0);
                    if (inOut)
                        addToStereoMix(out, 2, n, mix_.data());
                    summed = true;
                }
                const size_t got = ch->renderAt(channelBuffer_.data(), n, device, volume);
                addToStereoMix(channelBuffer_.data(), ch->chans(), got, mix_.data());
            }
        }
        if (summed)
            saturateMix(mix_.data(), out, n * 2);
        else if (!inOut)
            std::fill(out, out + n * 2, int16_t{0});
        levels_.measure(out, n);
        scaleSamples(out, n * 2, volume);
        out += n * 2;
        frames -= n;
        device += n;
    }
    levels_.publish();
    framesRendered_.store(device, std::memory_order_release);
    cpu_.record(start, played ? steadyNowNs() - start : 0);
    blockState_.fetch_add(1, std::memory_order_seq_cst);
}

void Mixer::quiesce() const {
    const uint64_t seen = blockState_.load(std::memory_order_seq_cst);
    if ((seen & 1) == 0)
        return;
    while (blockState_.load(std::memory_order_seq_cst) == seen)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void Mixer::reportHeard(uint64_t heard, int64_t atNs, bool running) {
    // Never back: a server that reports its sink's whole buffer as latency
    // for a moment (as one does when it wakes) must not move the position
    // back into frames already heard.
    uint64_t before = heard_.load(std::memory_order_relaxed);
    const int64_t sinceNs = atNs - heardAtNs_.load(std::memory_order_relaxed);
    if (heardRunning_.load(std::memory_order_relaxed) && sinceNs > 0)
        before += format_.framesIn(sinceNs);
    const uint64_t rendered = framesRendered_.load(std::memory_order_relaxed);
    if (before > rendered)
        before = rendered;
    if (heard < before)
        heard = before;
    const uint64_t seq = heardSequence_.load(std::memory_order_relaxed);
    heardSequence_.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    heard_.store(heard, std::memory_order_relaxed);
    heardAtNs_.store(atNs, std::memory_order_relaxed);
    heardRunning_.store(running, std::memory_order_relaxed);
    heardSequence_.store(seq + 2, std::memory_order_release);
}

uint64_t Mixer::heardFrames() const {
    uint64_t heard;
    int64_t atNs;
    bool running;
    for (;;) {
        const uint64_t before = heardSequence_.load(std::memory_order_acquire);
        heard = heard_.load(std::memory_order_relaxed);
        atNs = heardAtNs_.load(std::memory_order_relaxed);
        running = heardRunning_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((before & 1) == 0 && heardSequence_.load(std::memory_order_relaxed) == before)
            break;
        std::this_thread::yield();
    }
    const uint64_t rendered = framesRendered();
    if (running) {
        const int64_t elapsedNs = steadyNowNs() - atNs;
        if (elapsedNs > 0)
            heard += format_.framesIn(elapsedNs);
    }
    return heard < rendered ? heard : rendered;
}

void Mixer::resetClock() {
    framesRendered_.store(0);
    reportHeard(0, steadyNowNs(), false);
}

bool Mixer::anyPlaying() {
    // Inside a "block", so that the list and its channels stay alive.
    blockState_.fetch_add(1, std::memory_order_seq_cst);
    bool playing = false;
    if (const auto *list = channels_.load())
        for (const Channel *ch : *list)
            playing = playing || ch->state() == Channel::Playing;
    blockState_.fetch_add(1, std::memory_order_seq_cst);
    return playing;
}

float Mixer::cpuPercent() const { return cpu_.percent(steadyNowNs()); }

} // namespace engine
