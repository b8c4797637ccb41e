// The window thread moves the equalizer sliders and the effect parameters as
// fast as it can while the audio thread runs every stage. The stage must only
// ever see complete filters: every set read on the audio thread must be one
// that was published whole.
#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "DspTestSupport.h"

namespace {
using FilterSet = std::tuple<double, double, double, double>;

// Slider settings indexed by n: every band at its own function of n and the
// amplification tied to n too, so that a mix of two settings is no setting.
void Positions(int n, int32_t bands[10], int32_t &amp) {
    for (int i = 0; i < 10; ++i)
        bands[i] = (n * (i + 3)) % 29 - 14;
    amp = n % 201 - 100;
}
constexpr int Settings = 400;
} // namespace

using Concurrency = DspState;

TEST_F(Concurrency, StagesSeeOnlyCompleteFiltersWhileSettingsMove) {
    // Some settings are unstable: those are never published.
    std::set<FilterSet> published;
    size_t held = 0;
    for (int n = 0; n < Settings; ++n) {
        int32_t bands[10], amp;
        Positions(n, bands, amp);
        ApplyEqualizerPositions(eq, bands, amp, 100);
        if (eq.CombinedFilterHeld()) {
            ++held;
            continue;
        }
        const CombinedCoefficients c = eq.PublishedCombined();
        published.insert({c.TwoAlpha, c.TwoBeta, c.TwoGamma, c.Amplification});
    }
    ASSERT_GT(held, 0u);
    ASSERT_EQ(published.size(), static_cast<size_t>(Settings) - held);

    std::atomic<bool> writing{false}, done{false};
    std::thread window([&] {
        for (int n = 0; !done.load(); n = (n + 1) % Settings) {
            int32_t bands[10], amp;
            Positions(n, bands, amp);
            ApplyEqualizerPositions(eq, bands, amp, 100);
            delayEcho.EchoDelayMs = (n % 101) * 20;
            delayEcho.EchoDecay = (n % 101) / 100.0;
            reverb.ReverbDelayMs = ((n + 50) % 101) * 20;
            reverb.ReverbDecay = ((n + 50) % 101) / 100.0;
            writing = true;
        }
    });
    while (!writing.load()) {
    }

    Samples block = Noise(64, 99);
    size_t reads = 0, torn = 0;
    std::set<FilterSet> seen;
    // Keeps reading until the writer has been seen to move the filter.
    for (int round = 0; round < 3000 || seen.size() < 3; ++round) {
        for (int stage = 0; stage < StageCount; ++stage)
            ProcessSlot(set.Slot(static_cast<StageId>(stage)), block);
        for (int i = 0; i < 64; ++i) {
            const CombinedCoefficients c = eq.PublishedCombined();
            const FilterSet set{c.TwoAlpha, c.TwoBeta, c.TwoGamma, c.Amplification};
            ++reads;
            if (published.count(set) == 0)
                ++torn;
            seen.insert(set);
        }
    }
    done = true;
    window.join();
    EXPECT_EQ(torn, 0u) << "of " << reads << " reads";
}

// The same for the accurate cascade: its ten sections and output gain reach
// the audio thread as one set, while the stage runs them.
TEST_F(Concurrency, TheAccurateCascadeIsSeenOnlyWhole) {
    constexpr int Designs = 40;
    std::map<double, CascadeCoefficients> published; // by output gain, which n sets alone
    for (int n = 0; n < Designs; ++n) {
        int32_t bands[10], amp;
        Positions(n, bands, amp);
        ApplyEqualizerSliders(eq, bands, n - 100, 100);
        published[eq.Accurate.Published().OutputGain] = eq.Accurate.Published();
    }
    ASSERT_EQ(published.size(), static_cast<size_t>(Designs));
    eq.SetMode(EqualizerMode::Accurate);

    std::atomic<bool> writing{false}, done{false};
    std::thread window([&] {
        for (int n = 0; !done.load(); n = (n + 1) % Designs) {
            int32_t bands[10], amp;
            Positions(n, bands, amp);
            ApplyEqualizerSliders(eq, bands, n - 100, 100);
            writing = true;
        }
    });
    while (!writing.load()) {
    }
    Samples block = Noise(64, 7);
    size_t torn = 0;
    std::set<double> seen;
    for (int round = 0; round < 2000 || seen.size() < 3; ++round) {
        Process(eq, block);
        const CascadeCoefficients c = eq.Accurate.Published();
        seen.insert(c.OutputGain);
        const auto known = published.find(c.OutputGain);
        torn += known == published.end() || std::memcmp(&known->second, &c, sizeof c) != 0;
    }
    done = true;
    window.join();
    EXPECT_EQ(torn, 0u);
}
