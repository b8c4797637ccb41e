// The accurate equalizer: how closely its cascade meets the sliders at the
// ten centres, beside sox's chain of ten octave-wide peaking filters and the
// combined filter at the same gains; stability at any rate; transparency
// when flat; and the same output for any blocks while a new setting ramps in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "DspTestSupport.h"
#include "FilterResponse.h"
#include "TempDir.h"

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Rate = 44100;
using Gains = std::array<int32_t, 10>;

// A fresh equalizer in the accurate mode, prepared for rate, with the band
// sliders showing gains and the amplification slider at ampPosition.
std::unique_ptr<Equalizer> AccurateAt(const Gains &gains, uint32_t rate = 44100,
                                      int32_t ampPosition = 0) {
    auto eq = std::make_unique<Equalizer>();
    eq->SetMode(EqualizerMode::Accurate);
    eq->prepare(rate);
    int32_t positions[10];
    for (int i = 0; i < 10; ++i)
        positions[i] = -gains[i];
    ApplyEqualizerSliders(*eq, positions, ampPosition, 100);
    return eq;
}

// sox's ten `equalizer F 1o G` at the same centres, measured on its own
// output: the spectrum of its response to an impulse (64-bit float raw files,
// an impulse small enough that nothing clips inside sox).
class SoxChain {
public:
    static constexpr size_t length = 1 << 16;
    static constexpr double height = 1e-3;

    SoxChain() {
        for (int i = 0; i < 10; ++i) {
            Kernels[i].resize(length);
            for (size_t n = 0; n < length; ++n)
                Kernels[i][n] = std::polar(1.0, -2 * Pi * EQFilters::DefaultBandFreqs[i] * static_cast<double>(n) / Rate);
        }
    }

    std::vector<double> ResponseAtCentres(const Gains &gains) {
        {
            std::vector<double> impulse(length, 0.0);
            impulse[0] = height;
            std::ofstream out(In, std::ios::binary);
            out.write(reinterpret_cast<const char *>(impulse.data()),
                      static_cast<std::streamsize>(impulse.size() * sizeof(double)));
        }
        std::string command = "sox -D -t f64 -r 44100 -c 1 '" + In + "' -t f64 '" + Out + "'";
        for (int i = 0; i < 10; ++i)
            command += " equalizer " + std::to_string(static_cast<int>(EQFilters::DefaultBandFreqs[i])) +
                       " 1o " + std::to_string(gains[i]);
        command += " 2>'" + Err + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream err(Err);
        const std::string messages((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        EXPECT_EQ(messages.find("clip"), std::string::npos) << messages;
        std::vector<double> y(length, 0.0);
        std::ifstream in(Out, std::ios::binary);
        in.read(reinterpret_cast<char *>(y.data()), static_cast<std::streamsize>(y.size() * sizeof(double)));
        EXPECT_EQ(static_cast<size_t>(in.gcount()), length * sizeof(double));
        std::vector<double> db;
        for (int i = 0; i < 10; ++i) {
            std::complex<double> sum = 0;
            for (size_t n = 0; n < length; ++n)
                sum += y[n] * Kernels[i][n];
            db.push_back(20 * std::log10(std::abs(sum) / height));
        }
        return db;
    }

private:
    std::vector<std::complex<double>> Kernels[10];
    testsupport::TempDir Dir;
    std::string In = Dir.file("impulse.f64"), Out = Dir.file("out.f64"), Err = Dir.file("err.txt");
};

// The errors |response(fc) - gain| of one filter over many settings.
struct Errors {
    std::vector<double> all;
    double Max() const { return all.empty() ? NAN : *std::max_element(all.begin(), all.end()); }
    double Median() const {
        std::vector<double> sorted = all;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? NAN : sorted[sorted.size() / 2];
    }
    double MaxOf(size_t first, size_t count) const {
        return *std::max_element(all.begin() + static_cast<long>(first),
                                 all.begin() + static_cast<long>(first + count));
    }
    void Add(const std::vector<double> &db, const Gains &gains) {
        for (int i = 0; i < 10; ++i)
            all.push_back(std::fabs(db[i] - gains[i]));
    }
};

struct SettingGroup {
    std::string name;
    std::vector<Gains> settings;
};

std::vector<SettingGroup> Settings() {
    std::vector<SettingGroup> groups;
    SettingGroup random{"random (300)", {}};
    std::mt19937 generator(20170201);
    std::uniform_int_distribution<int32_t> gain(-14, 14);
    for (int k = 0; k < 300; ++k) {
        Gains g;
        for (int32_t &x : g)
            x = gain(generator);
        random.settings.push_back(g);
    }
    groups.push_back(random);
    Gains zigzag, zagzig;
    for (int i = 0; i < 10; ++i) {
        zigzag[i] = i % 2 ? -14 : 14;
        zagzig[i] = -zigzag[i];
    }
    groups.push_back({"alternating +-14", {zigzag, zagzig}});
    SettingGroup single{"one band +14 among zeros", {}};
    for (int band = 0; band < 10; ++band) {
        Gains g{};
        g[band] = 14;
        single.settings.push_back(g);
    }
    groups.push_back(single);
    Gains up, down;
    up.fill(14);
    down.fill(-14);
    groups.push_back({"all +14", {up}});
    groups.push_back({"all -14", {down}});
    return groups;
}

TEST(AccurateEqualizer, MeetsTheSlidersAtTheCentresBesideSoxAndTheCombinedFilter) {
    SoxChain sox;
    Errors ours, theirs, combined;
    std::vector<std::pair<std::string, std::array<size_t, 2>>> rows; // name, first error, count
    int unstableCombined = 0;
    for (const SettingGroup &group : Settings()) {
        rows.push_back({group.name, {ours.all.size(), group.settings.size() * 10}});
        for (const Gains &g : group.settings) {
            const CascadeCoefficients cascade = AccurateAt(g)->Accurate.Published();
            std::vector<double> db;
            for (double hz : EQFilters::DefaultBandFreqs)
                db.push_back(CascadeResponseDb(cascade, hz));
            ours.Add(db, g);
            theirs.Add(sox.ResponseAtCentres(g), g);
            EQFilters bank;
            int32_t positions[10];
            for (int i = 0; i < 10; ++i)
                positions[i] = -g[i];
            ApplyEqualizerPositions(bank, positions, 0, 100);
            unstableCombined += bank.CombinedFilterHeld();
            db.clear();
            for (double hz : EQFilters::DefaultBandFreqs)
                db.push_back(CombinedResponseDb(bank.PublishedCombined(), hz));
            combined.Add(db, g);
        }
    }

    std::printf("|response(fc) - slider gain| over the ten centres, dB (44.1 kHz):\n");
    std::printf("%-26s %14s %14s %14s\n", "settings", "accurate", "sox 10x 1o", "combined");
    for (const auto &[name, span] : rows)
        std::printf("%-26s max %10.3f max %10.3f max %10.3f\n", name.c_str(), ours.MaxOf(span[0], span[1]),
                    theirs.MaxOf(span[0], span[1]), combined.MaxOf(span[0], span[1]));
    std::printf("%-26s max %10.3f max %10.3f max %10.3f\n", "every setting", ours.Max(), theirs.Max(),
                combined.Max());
    std::printf("%-26s med %10.3f med %10.3f med %10.3f\n", "every setting", ours.Median(), theirs.Median(),
                combined.Median());
    EXPECT_EQ(unstableCombined, 0);

    EXPECT_LE(ours.Max(), 1.0);
    EXPECT_LE(ours.Median(), 0.3);
    // The anchors are far off: the cascade is what makes the difference.
    EXPECT_GT(theirs.Max(), 3 * ours.Max());
    EXPECT_GT(combined.Max(), 3 * ours.Max());
}

// Flat within 0.01 dB from 20 Hz to 20 kHz, and at the amplification's centre
// the samples pass unchanged.
TEST(AccurateEqualizer, FlatSlidersAreTransparent) {
    const std::unique_ptr<Equalizer> eq = AccurateAt(Gains{});
    for (const ResponsePoint &p : CascadeResponseTable(eq->Accurate.Published()))
        EXPECT_NEAR(p.db, 0.0, 0.01) << p.hz;
    const Samples input = Noise(20000, 77);
    Samples output = input;
    Process(*eq, output);
    EXPECT_EQ(output, input);
}

// A boost past the 16-bit range saturates at its limits, which the level
// meter's clip light counts: a 1 kHz tone at 10000 boosted 25 times is a
// square wave at the limits, never wrapped around.
TEST(AccurateEqualizer, ABoostPastTheRangeSaturatesAtTheLimits) {
    Gains up;
    up.fill(14);
    const std::unique_ptr<Equalizer> eq = AccurateAt(up, 44100, -100); // +14 dB, then x5
    Samples output(2 * 4410);
    for (size_t i = 0; i < output.size(); ++i)
        output[i] =
            static_cast<int16_t>(std::lround(10000 * std::sin(2 * Pi * 1000 * (i / 2) / Rate)));
    Process(*eq, output);
    size_t atLimit = 0, small = 0;
    for (size_t i = 2 * 441; i < output.size(); ++i) { // after the first 10 ms
        atLimit += output[i] == 32767 || output[i] == -32768;
        small += std::abs(output[i]) < 20000;
    }
    EXPECT_GT(atLimit, (output.size() - 2 * 441) * 3 / 4);
    EXPECT_LT(small, (output.size() - 2 * 441) / 8);
}

// Every section's poles lie inside the unit circle, at any rate the stage is
// prepared for, and the design meets the sliders there too; a band too close
// to the Nyquist frequency stays flat.
TEST(AccurateEqualizer, EverySectionIsStableAtEveryRate) {
    std::vector<Gains> hard;
    for (const SettingGroup &group : Settings())
        for (size_t k = 0; k < std::min<size_t>(group.settings.size(), 40); ++k)
            hard.push_back(group.settings[k]);
    for (uint32_t rate : {8000u, 11025u, 22050u, 32000u, 44100u, 48000u, 96000u, 192000u}) {
        SCOPED_TRACE(rate);
        double worst = 0;
        for (const Gains &g : hard) {
            const CascadeCoefficients c = AccurateAt(g, rate, -100)->Accurate.Published();
            ASSERT_EQ(c.Rate, rate);
            EXPECT_EQ(c.OutputGain, 5.0);
            for (int m = 0; m < 10; ++m) {
                const PeakingSection &s = c.Sections[m];
                EXPECT_LT(std::fabs(s.a2), 1.0) << m;
                EXPECT_LT(std::fabs(s.a1), 1.0 + s.a2) << m;
                const double hz = EQFilters::DefaultBandFreqs[m];
                if (hz > 0.45 * rate) {
                    EXPECT_EQ(s.b0, 1.0);
                    EXPECT_EQ(s.a1, 0.0);
                } else {
                    worst = std::max(worst, std::fabs(CascadeResponseDb(c, hz) - 20 * std::log10(5.0) - g[m]));
                }
            }
        }
        EXPECT_LE(worst, 1.0);
    }
}

// A new setting ramps in over 20 ms, counted in frames: the output is the
// same whatever the blocks, with the ramp in flight across their edges.
TEST(AccurateEqualizer, RampInFlightGivesTheSameOutputForAnyBlocks) {
    const Gains before = {3, -6, 9, 0, -14, 14, -2, 5, 0, 7};
    const int32_t after[10] = {-14, 14, -14, 14, -14, 14, -14, 14, -14, 14}; // positions
    const Samples input = Noise(6000, 99);
    const size_t changeAt = 1500; // frames; the ramp then runs 882 frames
    auto run = [&](const std::vector<size_t> &splits) {
        const std::unique_ptr<Equalizer> eq = AccurateAt(before);
        Samples samples = input;
        Process(*eq, samples, 0, 2 * changeAt);
        ApplyEqualizerSliders(*eq, after, -40, 100);
        size_t at = changeAt;
        for (size_t split : splits) {
            Process(*eq, samples, 2 * at, 2 * (split - at));
            at = split;
        }
        Process(*eq, samples, 2 * at);
        return samples;
    };
    const Samples whole = run({});
    for (const std::vector<size_t> &splits :
         {std::vector<size_t>{changeAt + 1}, std::vector<size_t>{changeAt + 441, changeAt + 881},
          std::vector<size_t>{changeAt + 882, changeAt + 883}, std::vector<size_t>{2000, 2001, 2002, 5999}}) {
        SCOPED_TRACE(splits.front());
        EXPECT_EQ(run(splits), whole);
    }
    std::vector<size_t> small;
    for (size_t f = changeAt + 7; f < input.size() / 2; f += 7)
        small.push_back(f);
    EXPECT_EQ(run(small), whole);

    // Within the ramp the new setting is already heard.
    const std::unique_ptr<Equalizer> old = AccurateAt(before);
    Samples kept = input;
    Process(*old, kept);
    const size_t middle = 2 * (changeAt + 441);
    int differs = 0;
    for (size_t i = middle; i < middle + 40; ++i)
        differs += whole[i] != kept[i];
    EXPECT_GT(differs, 30);
}

} // namespace
