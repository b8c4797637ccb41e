// The equalizer's response as the window draws it and eqrender --response
// prints it (one function computes both) against the response measured on
// white noise rendered by eqrender; and eqrender --stats.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "EQFilters.h"
#include "EqualizerSettings.h"
#include "EqualizerStage.h"
#include "FilterResponse.h"
#include "RenderFixtures.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

std::string Join(const std::array<int32_t, 10> &gains) {
    std::string s;
    for (int32_t g : gains)
        s += (s.empty() ? "" : ",") + std::to_string(g);
    return s;
}

// The set that the window's sliders (showing gains and amplification) make.
CombinedCoefficients Design(const std::array<int32_t, 10> &gains, int32_t amplification) {
    int32_t positions[10];
    for (int i = 0; i < 10; ++i)
        positions[i] = -gains[i];
    EQFilters bank;
    ApplyEqualizerPositions(bank, positions, -amplification, 100);
    return bank.PublishedCombined();
}

bool Stable(const CombinedCoefficients &c) {
    // Poles of z^2 - A g z + A b inside the unit circle.
    const double a1 = -c.Amplification * c.TwoGamma, a2 = c.Amplification * c.TwoBeta;
    return std::fabs(a2) < 1 && std::fabs(a1) < 1 + a2;
}

// |H| in dB at hz from input and output (stereo, both sides used): Welch's
// cross-spectral estimate, Hann windows of n frames overlapping by half.
double MeasuredDb(const Pcm &in, const Pcm &out, double hz, size_t n = 8192) {
    const double rate = in.rate;
    std::vector<std::complex<double>> kernel(n);
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * Pi * static_cast<double>(i) / n);
        kernel[i] = std::polar(w, -2 * Pi * hz * static_cast<double>(i) / rate);
    }
    std::complex<double> sxy = 0;
    double sxx = 0;
    const size_t frames = std::min(in.Frames(), out.Frames());
    for (int ch = 0; ch < 2; ++ch) {
        for (size_t start = 0; start + n <= frames; start += n / 2) {
            std::complex<double> x = 0, y = 0;
            for (size_t i = 0; i < n; ++i) {
                x += kernel[i] * static_cast<double>(in.samples[2 * (start + i) + ch]);
                y += kernel[i] * static_cast<double>(out.samples[2 * (start + i) + ch]);
            }
            sxy += y * std::conj(x);
            sxx += std::norm(x);
        }
    }
    return 20 * std::log10(std::abs(sxy) / sxx);
}

std::vector<ResponsePoint> ParseTable(const std::string &path) {
    std::ifstream in(path);
    std::vector<ResponsePoint> table;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        ResponsePoint p{};
        fields >> p.hz >> p.db;
        table.push_back(p);
    }
    return table;
}

// Independent uniform white noise on both sides.
Pcm WhiteNoise(double seconds, int32_t amplitude, uint32_t seed) {
    Pcm pcm;
    pcm.samples.resize(static_cast<size_t>(seconds * 44100) * 2);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> value(-amplitude, amplitude);
    for (int16_t &s : pcm.samples)
        s = static_cast<int16_t>(value(random));
    return pcm;
}

struct Setting {
    const char *name;
    std::array<int32_t, 10> gains;
    int32_t amplification;
};

const Setting Settings[] = {
    {"all centred", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
    {"All Up", {14, 14, 14, 14, 14, 14, 14, 14, 14, 14}, 0},
    {"All Down", {-14, -14, -14, -14, -14, -14, -14, -14, -14, -14}, 0},
    {"31 Hz +12", {12, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
    {"1 kHz +14", {0, 0, 0, 0, 0, 14, 0, 0, 0, 0}, 0},
    {"16 kHz +12", {0, 0, 0, 0, 0, 0, 0, 0, 0, 12}, 0},
    {"4 kHz -14", {0, 0, 0, 0, 0, 0, 0, -14, 0, 0}, 0},
    {"mixed, amplification -30", {6, -4, 3, 0, -2, 5, -6, 2, 4, -3}, -30},
    {"smile, amplification 20", {6, 4, 2, 0, 0, 0, 0, 2, 4, 6}, 20},
    {"1 kHz +14, amplification 20", {0, 0, 0, 0, 0, 14, 0, 0, 0, 0}, 20},
    {"All Up, amplification 5", {14, 14, 14, 14, 14, 14, 14, 14, 14, 14}, 5},
    {"centred, amplification 100", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 100},
    {"centred, amplification -100", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -100},
};

// eqrender --response (with modeArgs) prints table; rendered white noise
// through the same setting has that response within tolerance dB, measured
// with windows of window frames (finer for steeper curves) over seconds of
// noise.
void ExpectTableIsTheResponseOnNoise(TempDir &dir, const Setting &s,
                                     const std::vector<std::string> &modeArgs,
                                     const std::vector<ResponsePoint> &table, size_t window = 8192,
                                     double seconds = 3.0, double tolerance = 0.1) {
    // eqrender --response prints the same table.
    const std::string tablePath = dir.file("table.txt");
    std::vector<std::string> args = {"--response", "--eq", Join(s.gains), "--amp",
                                     std::to_string(s.amplification)};
    args.insert(args.end(), modeArgs.begin(), modeArgs.end());
    ProcessResult run = RunEqrender(args, tablePath);
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    const std::vector<ResponsePoint> printed = ParseTable(tablePath);
    ASSERT_EQ(printed.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_NEAR(printed[i].hz, table[i].hz, 0.001);
        EXPECT_NEAR(printed[i].db, table[i].db, 0.0001);
    }

    // Loud enough to leave the truncation to 16 bits far below, quiet
    // enough that nothing saturates (checked with --stats).
    double loudest = -100;
    for (const ResponsePoint &p : table)
        loudest = std::max(loudest, p.db);
    const auto amplitude =
        static_cast<int32_t>(std::min(12000.0, 32767 / std::pow(10, loudest / 20) / 3.5));
    const Pcm noise = WhiteNoise(seconds, amplitude, 99);
    WriteWav(dir.file("noise.wav"), noise);
    const std::string statsPath = dir.file("stats.txt");
    args = {dir.file("noise.wav"),
            dir.file("out.wav"),
            "--eq",
            Join(s.gains),
            "--amp",
            std::to_string(s.amplification),
            "--stats"};
    args.insert(args.end(), modeArgs.begin(), modeArgs.end());
    run = RunEqrender(args, statsPath);
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    std::ifstream stats(statsPath);
    const std::string report((std::istreambuf_iterator<char>(stats)),
                             std::istreambuf_iterator<char>());
    ASSERT_NE(report.find("clipped: 0\n"), std::string::npos) << report;
    const Pcm out = ReadWav(dir.file("out.wav"));

    for (const ResponsePoint &p : table) {
        if (p.hz < 30 || p.hz > 18000)
            continue;
        EXPECT_NEAR(MeasuredDb(noise, out, p.hz, window), p.db, tolerance)
            << "at " << p.hz << " Hz";
    }
}

TEST(EqualizerResponse, TableEqualsTheResponseMeasuredOnWhiteNoise) {
    TempDir dir;
    for (const Setting &s : Settings) {
        SCOPED_TRACE(s.name);
        const CombinedCoefficients c = Design(s.gains, s.amplification);
        ASSERT_TRUE(Stable(c)) << "the table holds stable settings only";
        ExpectTableIsTheResponseOnNoise(dir, s, {}, CombinedResponseTable(c));
    }
}

// The accurate mode: the cascade's table, as the window's view draws it, is
// what eqrender --eq-mode accurate does to white noise.
TEST(EqualizerResponse, AccurateTableEqualsTheResponseMeasuredOnWhiteNoise) {
    const struct {
        Setting s;
        double tolerance;
    } accurate[] = {
        {{"all centred", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0}, 0.1},
        // Slopes of 28 dB an octave between 31 and 62 Hz, where the noise
        // measurement is least sure of itself.
        {{"alternating +-14", {14, -14, 14, -14, 14, -14, 14, -14, 14, -14}, 0}, 0.25},
        {{"1 kHz +14", {0, 0, 0, 0, 0, 14, 0, 0, 0, 0}, 0}, 0.1},
        {{"All Up", {14, 14, 14, 14, 14, 14, 14, 14, 14, 14}, 0}, 0.1},
        {{"All Down, amplification 100", {-14, -14, -14, -14, -14, -14, -14, -14, -14, -14}, 100},
         0.1},
        {{"mixed, amplification -30", {6, -4, 3, 0, -2, 5, -6, 2, 4, -3}, -30}, 0.1},
        {{"16 kHz +12", {0, 0, 0, 0, 0, 0, 0, 0, 0, 12}, 0}, 0.1},
    };
    TempDir dir;
    for (const auto &[s, tolerance] : accurate) {
        SCOPED_TRACE(s.name);
        int32_t positions[10];
        for (int i = 0; i < 10; ++i)
            positions[i] = -s.gains[i];
        Equalizer eq;
        ApplyEqualizerSliders(eq, positions, -s.amplification, 100);
        const CascadeCoefficients c = eq.Accurate.Published();
        ASSERT_EQ(c.Rate, 44100);
        // Its curves are steeper at the low end than the combined filter's:
        // windows of 0.74 s resolve them.
        ExpectTableIsTheResponseOnNoise(dir, s, {"--eq-mode", "accurate"}, CascadeResponseTable(c),
                                        32768, 8.0, tolerance);
    }
}

// The accurate cascade is designed for the rate of the frames it is given:
// on a 48 kHz file each band meets its slider at its own centre, where the
// combined filter's bands sit 8.8 % higher.
TEST(EqualizerResponse, AccurateModeIsDesignedForTheInputsRate) {
    TempDir dir;
    Pcm noise = WhiteNoise(4.0, 2000, 5);
    noise.rate = 48000;
    WriteWav(dir.file("noise48.wav"), noise);
    const std::array<int32_t, 10> gains = {0, 0, 0, 0, 14, -14, 14, 0, 0, 0};
    ProcessResult run = RunEqrender({dir.file("noise48.wav"), dir.file("out.wav"), "--eq",
                                     Join(gains), "--eq-mode", "accurate"});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    const Pcm out = ReadWav(dir.file("out.wav"));
    ASSERT_EQ(out.rate, 48000);
    for (int band : {4, 5, 6})
        EXPECT_NEAR(MeasuredDb(noise, out, EQFilters::DefaultBandFreqs[band], 32768), gains[band],
                    0.5)
            << EQFilters::DefaultBandFreqs[band] << " Hz";
}

TEST(EqualizerResponse, TableRunsFrom20HzTo20kHzInTwelfthsOfAnOctave) {
    const std::vector<double> hz = ResponseTableFrequencies();
    ASSERT_EQ(hz.size(), 121u);
    EXPECT_EQ(hz.front(), 20.0);
    EXPECT_EQ(hz.back(), 20000.0);
    for (size_t i = 1; i + 1 < hz.size(); ++i)
        EXPECT_NEAR(hz[i] / hz[i - 1], std::exp2(1.0 / 12), 1e-12);
    // The figures that the sliders make (all at amplification 0): one band
    // from 31 Hz to 1 kHz at +12 lifts everything below about 2 kHz by about
    // 4.9 dB, peaks near 5.4 kHz and cuts the top.
    for (int band = 0; band <= 5; ++band) {
        std::array<int32_t, 10> gains{};
        gains[band] = 12;
        const CombinedCoefficients c = Design(gains, 0);
        SCOPED_TRACE("band " + std::to_string(band));
        EXPECT_NEAR(CombinedResponseDb(c, 100), 4.85, 0.15);
        const ResponsePoint peak = CombinedResponsePeak(c);
        EXPECT_NEAR(peak.db, 7.0, 0.3);
        EXPECT_NEAR(peak.hz, 5440, 100);
        EXPECT_NEAR(CombinedResponseDb(c, 20000), -6.8, 0.25);
    }
    const ResponsePoint allUp = CombinedResponsePeak(Design({14, 14, 14, 14, 14, 14, 14, 14, 14, 14}, 0));
    EXPECT_NEAR(allUp.db, 15.95, 0.05);
    EXPECT_NEAR(allUp.hz, 4594, 30);
    std::array<int32_t, 10> oneBand{};
    oneBand[5] = 14;
    EXPECT_NEAR(CombinedResponseDb(Design(oneBand, 0), 1000), 6.0, 0.05);
    oneBand[5] = -14;
    EXPECT_NEAR(CombinedResponseDb(Design(oneBand, 0), 1000), -0.83, 0.05);
}

TEST(EqualizerResponse, StatsReportPeakRmsAndClippedSamples) {
    TempDir dir;
    // Half a second of a square at +-16384 with eleven samples at the limits.
    Pcm pcm;
    pcm.samples.assign(22050 * 2, 16384);
    for (size_t i = 1; i < pcm.samples.size(); i += 2)
        pcm.samples[i] = -16384;
    for (size_t i = 0; i < 11; ++i)
        pcm.samples[1000 + 2 * i] = static_cast<int16_t>(i % 2 ? -32768 : 32767);
    WriteWav(dir.file("in.wav"), pcm);

    const std::string statsPath = dir.file("stats.txt");
    ProcessResult run = RunEqrender({dir.file("in.wav"), dir.file("out.wav"), "--stats"}, statsPath);
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    std::ifstream stats(statsPath);
    const std::string report((std::istreambuf_iterator<char>(stats)), std::istreambuf_iterator<char>());
    EXPECT_NE(report.find("frames: 22050\n"), std::string::npos) << report;
    EXPECT_NE(report.find("peak: 32768.0 (0.00 dBFS)\n"), std::string::npos) << report;
    EXPECT_NE(report.find("clipped: 11\n"), std::string::npos) << report;
    double sumSquares = 0;
    for (int16_t v : pcm.samples)
        sumSquares += static_cast<double>(v) * v;
    const double rms = std::sqrt(sumSquares / static_cast<double>(pcm.samples.size()));
    char rmsLine[64];
    std::snprintf(rmsLine, sizeof rmsLine, "rms: %.1f (%.2f dBFS)\n", rms, 20 * std::log10(rms / 32768));
    EXPECT_NE(report.find(rmsLine), std::string::npos) << report << "wanted " << rmsLine;

    // With the frames on stdout, the report goes to stderr.
    run = RunEqrender({dir.file("in.wav"), "-", "--stats"});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_NE(run.standardError.find("clipped: 11\n"), std::string::npos) << run.standardError;
}

} // namespace
