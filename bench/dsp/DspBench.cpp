// Frames per second of each DSP stage, and of all five in a row, over ten
// seconds of generated music-like noise (44.1 kHz stereo).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AutoGain.h"
#include "DelayEcho.h"
#include "EQFilters.h"
#include "Echo.h"
#include "EffectDefaults.h"
#include "EqualizerSettings.h"
#include "EqualizerStage.h"
#include "EffectStages.h"
#include "Reverb.h"
#include "TestSignals.h"

namespace {

constexpr size_t Frames = 441000; // ten seconds

// A few drifting partials plus a random walk, as interleaved little-endian
// 16-bit bytes.
const std::vector<unsigned char> &Music() {
    static const std::vector<unsigned char> bytes = [] {
        const testsupport::Samples16 s = testsupport::DriftingPartials(Frames);
        std::vector<unsigned char> b(s.size() * 2);
        for (size_t i = 0; i < s.size(); ++i) {
            const auto u = static_cast<uint16_t>(s[i]);
            b[2 * i] = static_cast<unsigned char>(u & 0xFF);
            b[2 * i + 1] = static_cast<unsigned char>(u >> 8);
        }
        return b;
    }();
    return bytes;
}

void PrepareAll() {
    ClearHistory();
    InitBands(DefaultBandFreqs);
    SetEffectStartValues();
    const int32_t mixed[10] = {-6, -4, -2, 0, 3, 5, 2, -3, -8, 4};
    ApplyEqualizerPositions(mixed, -20, 100);
    EchoSwitchOn();
    DelayEchoSwitchOn();
    ReverbSwitchOn();
    AutoGainSwitchOn(176400);
}

void RunStages(benchmark::State &state, const std::vector<DSPPROC *> &stages) {
    PrepareAll();
    const std::vector<unsigned char> &music = Music();
    std::vector<unsigned char> buffer(music.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(buffer.data(), music.data(), music.size());
        state.ResumeTiming();
        for (DSPPROC *stage : stages)
            stage(0, 0, buffer.data(), static_cast<uint32_t>(buffer.size()), nullptr);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Frames);
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(Frames), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(Frames) / 44100.0,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Equalizer(benchmark::State &s) { RunStages(s, {EqualizerDSP}); }
void BM_Echo(benchmark::State &s) { RunStages(s, {EchoDSP}); }
void BM_DelayEcho(benchmark::State &s) { RunStages(s, {DelayEchoDSP}); }
void BM_Reverb(benchmark::State &s) { RunStages(s, {ReverbDSP}); }
void BM_AutoGain(benchmark::State &s) { RunStages(s, {AutoGainDSP}); }
void BM_AllFive(benchmark::State &s) {
    std::vector<DSPPROC *> all;
    for (const EffectStage &stage : EffectStages)
        all.push_back(stage.procedure);
    RunStages(s, all);
}

} // namespace

BENCHMARK(BM_Equalizer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Echo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DelayEcho)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Reverb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AutoGain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AllFive)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
