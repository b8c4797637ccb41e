#include "Mixer.h"

#include "Channel.h"
#include "SampleConversion.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace engine {

namespace {
// The most channels any source delivers to us (libsndfile's limit is far
// above what the decoders accept; 8 covers 7.1).
constexpr size_t kMaxChans = 8;
} // namespace

Mixer::Mixer()
    : mix_(kChunkFrames * 2), channelBuffer_(kChunkFrames * kMaxChans) {}

Mixer::~Mixer() { delete channels_.load(); }

void Mixer::render(int16_t *out, size_t frames) {
    blockState_.fetch_add(1, std::memory_order_seq_cst);
    const int64_t start = steadyNowNs();
    bool played = false;
    const ChannelList *list = channels_.load(std::memory_order_seq_cst);
    while (frames > 0) {
        const size_t n = std::min(frames, kChunkFrames);
        std::fill(mix_.begin(), mix_.begin() + static_cast<std::ptrdiff_t>(n * 2), 0);
        if (list) {
            for (Channel *ch : *list) {
                if (ch->state() != Channel::Playing || ch->chans() > kMaxChans)
                    continue;
                played = true;
                const size_t got = ch->render(channelBuffer_.data(), n);
                addToStereoMix(channelBuffer_.data(), ch->chans(), got, mix_.data());
            }
        }
        saturateMix(mix_.data(), out, n * 2);
        levels_.measure(out, n);
        out += n * 2;
        frames -= n;
    }
    levels_.publish();
    cpu_.record(start, played ? steadyNowNs() - start : 0);
    blockState_.fetch_add(1, std::memory_order_seq_cst);
}

std::unique_ptr<const ChannelList> Mixer::publish(std::unique_ptr<const ChannelList> next) {
    const ChannelList *old = channels_.exchange(next.release(), std::memory_order_seq_cst);
    return std::unique_ptr<const ChannelList>(old);
}

void Mixer::quiesce() const {
    const uint64_t seen = blockState_.load(std::memory_order_seq_cst);
    if ((seen & 1) == 0)
        return;
    while (blockState_.load(std::memory_order_seq_cst) == seen)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

float Mixer::cpuPercent() const { return cpu_.percent(steadyNowNs()); }

} // namespace engine
