// The pitch resampler on its own: the passband and the stopband edge at a rate
// below and one above the output rate, rate changes that glide without a
// click or a gap, and frames passing unchanged once the rate is back at the
// output rate.
#include "Resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

using engine::Resampler;

namespace {

// A stereo source: a sine of the given frequency (cycles per input frame), or
// reproducible noise, remembering everything it gave.
class TestSource : public engine::FrameSource {
public:
    explicit TestSource(double cyclesPerFrame, double amplitude = 16000) : nu_(cyclesPerFrame), amp_(amplitude) {}
    static TestSource noise() {
        TestSource s(0, 0);
        s.noise_ = true;
        return s;
    }
    size_t pull(int16_t *out, size_t maxFrames) override {
        for (size_t f = 0; f < maxFrames; ++f, ++pos_) {
            int16_t v;
            if (noise_) {
                seed_ = seed_ * 1664525u + 1013904223u;
                v = static_cast<int16_t>(seed_ >> 16);
            } else {
                v = static_cast<int16_t>(std::lround(amp_ * std::sin(2 * M_PI * nu_ * static_cast<double>(pos_))));
            }
            out[2 * f] = v;
            out[2 * f + 1] = static_cast<int16_t>(-v);
            given.push_back(v);
        }
        return maxFrames;
    }
    std::vector<int16_t> given; // left channel

private:
    double nu_, amp_;
    bool noise_ = false;
    uint32_t seed_ = 7;
    uint64_t pos_ = 0;
};

// Left channel of frames output frames, asked for in blocks.
std::vector<int16_t> render(Resampler &r, TestSource &source, size_t frames, size_t block = 1024) {
    std::vector<int16_t> left;
    std::vector<int16_t> buffer(2 * block);
    while (left.size() < frames) {
        const size_t want = std::min(block, frames - left.size());
        const size_t got = r.produce(source, buffer.data(), want);
        EXPECT_EQ(got, want);
        if (got == 0)
            break;
        for (size_t f = 0; f < got; ++f)
            left.push_back(buffer[2 * f]);
    }
    return left;
}

// Amplitude of the sine of frequency nu (cycles per frame) in y[from, to).
double amplitudeAt(const std::vector<int16_t> &y, double nu, size_t from, size_t to) {
    double c = 0, s = 0;
    for (size_t i = from; i < to; ++i) {
        c += y[i] * std::cos(2 * M_PI * nu * static_cast<double>(i));
        s += y[i] * std::sin(2 * M_PI * nu * static_cast<double>(i));
    }
    return 2 * std::sqrt(c * c + s * s) / static_cast<double>(to - from);
}

// Flat within 0.1 dB up to 90 % of the band edge (the lower of the two
// Nyquist frequencies), at least 40 dB down at 97 %: playing slower than the
// output rate (the band edge is the source's) and faster (the output's). The
// rate is set after the start, as the pitch slider does.
TEST(Resampler, PassbandAndBandEdgeAtTwoRates) {
    for (double rate : {30000.0, 60000.0}) {
        const double ratio = 44100.0 / rate;
        const double edge = ratio >= 1 ? 0.5 : 0.5 * ratio; // in cycles per input frame
        struct {
            double fraction, lowestDb, highestDb;
        } const points[] = {{0.1, -0.1, 0.1}, {0.5, -0.1, 0.1}, {0.8, -0.1, 0.1}, {0.9, -0.1, 0.1},
                            {0.97, -400, -40}, {0.99, -400, -40}};
        for (const auto &p : points) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << p.fraction << " of the band edge");
            TestSource tone(p.fraction * edge);
            Resampler r(2, 2048, 1.0);
            render(r, tone, 4096);
            ASSERT_TRUE(r.setRatio(ratio));
            const std::vector<int16_t> y = render(r, tone, 40000);
            const double db = 20 * std::log10(amplitudeAt(y, p.fraction * edge / ratio, 20000, 40000) / 16000);
            EXPECT_GE(db, p.lowestDb);
            EXPECT_LE(db, p.highestDb);
        }
    }
}

// Rate changes, slow and sudden, while a tone plays: the output never jumps
// further from one frame to the next than the fastest of the tones can, and
// it never falls silent.
TEST(Resampler, RateChangesGlideWithoutClicksOrGaps) {
    const double amplitude = 20000;
    TestSource tone(1000.0 / 44100, amplitude);
    Resampler r(2, 2048, 1.0);
    std::vector<int16_t> y = render(r, tone, 4096, 512);
    const double rates[] = {44000, 43000, 40000, 30000, 22050, 22100, 30000, 60000, 44100, 8000, 44100, 52000};
    double fastest = 44100;
    for (double rate : rates) {
        fastest = std::max(fastest, rate);
        ASSERT_TRUE(r.setRatio(44100.0 / rate));
        const size_t frames = rate < 10000 ? 900 : 3000; // a short moment, as on a slider drag
        for (size_t block : {256u, 7u, 1024u}) {
            const std::vector<int16_t> part = render(r, tone, frames / 3, block);
            y.insert(y.end(), part.begin(), part.end());
        }
    }
    const std::vector<int16_t> tail = render(r, tone, 44100, 1024);
    y.insert(y.end(), tail.begin(), tail.end());

    const double maxStep = amplitude * 2 * M_PI * 1000 * (fastest / 44100) / 44100 * 1.05 + 300;
    double worst = 0;
    size_t worstAt = 0;
    for (size_t i = 1; i < y.size(); ++i) {
        const double step = std::abs(y[i] - y[i - 1]);
        if (step > worst) {
            worst = step;
            worstAt = i;
        }
    }
    EXPECT_LE(worst, maxStep) << "at frame " << worstAt << " of " << y.size();
    // No gap: every stretch of 2048 frames holds the tone near full level.
    for (size_t from = 4096; from + 2048 <= y.size(); from += 1024) {
        double peak = 0;
        for (size_t i = from; i < from + 2048; ++i)
            peak = std::max(peak, std::abs(static_cast<double>(y[i])));
        ASSERT_GT(peak, amplitude * 0.5) << "frames " << from << " to " << from + 2048;
    }
}

// Back at the output rate after a change, the frames come out as they went
// in, bit for bit.
TEST(Resampler, BackAtTheOutputRateFramesPassUnchanged) {
    TestSource noise = TestSource::noise();
    Resampler r(2, 2048, 1.0);
    std::vector<int16_t> y = render(r, noise, 4096);
    for (size_t i = 0; i < y.size(); ++i)
        ASSERT_EQ(y[i], noise.given[i]) << i;
    ASSERT_TRUE(r.setRatio(44100.0 / 30000));
    render(r, noise, 20000);
    ASSERT_TRUE(r.setRatio(1.0));
    y = render(r, noise, 30000);
    // The last 10000 frames are a stretch of the input.
    const size_t from = y.size() - 10000;
    size_t at = 0;
    bool found = false;
    for (; at + 10000 <= noise.given.size(); ++at)
        if (noise.given[at] == y[from] && noise.given[at + 1] == y[from + 1] && noise.given[at + 2] == y[from + 2]) {
            found = true;
            break;
        }
    ASSERT_TRUE(found);
    for (size_t i = 0; i < 10000; ++i)
        ASSERT_EQ(y[from + i], noise.given[at + i]) << i;
}

} // namespace
