// Frames per second of each DSP stage, and of all five in a row, over ten
// seconds of generated music-like noise (44.1 kHz stereo).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Channel.h"
#include "DesignRate.h"
#include "EqualizerSettings.h"
#include "MemoryDecoder.h"
#include "Mixer.h"
#include "OutputLevels.h"
#include "StageSet.h"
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

// The equalizer's sliders, spread out (positions: the gains negated).
const int32_t MixedPositions[10] = {-6, -4, -2, 0, 3, 5, 2, -3, -8, 4};

// A set of the benchmark's own, every stage switched on for a 44100 Hz source
// as the player does it, with the equalizer's sliders spread out, in the
// given mode.
std::unique_ptr<StageSet> PreparedSet(EqualizerMode mode = EqualizerMode::Combined) {
    auto set = std::make_unique<StageSet>();
    ApplyEqualizerSliders(set->equalizer, MixedPositions, -20, 100);
    set->SetEqualizerMode(mode);
    for (int stage = 0; stage < StageCount; ++stage)
        set->Slot(static_cast<StageId>(stage)).stage->prepare(StageDesignRate);
    return set;
}

// The given stages of a new set, one after the other over the ten seconds,
// each through the procedure and user value the engine would call it with.
void RunStages(benchmark::State &state, const std::vector<StageId> &ids,
               EqualizerMode mode = EqualizerMode::Combined) {
    const std::unique_ptr<StageSet> set = PreparedSet(mode);
    std::vector<StageSlot> stages;
    for (StageId id : ids)
        stages.push_back(set->Slot(id));
    const std::vector<unsigned char> &music = Music();
    std::vector<unsigned char> buffer(music.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(buffer.data(), music.data(), music.size());
        state.ResumeTiming();
        for (const StageSlot &stage : stages)
            stage.procedure(0, 0, buffer.data(), static_cast<uint32_t>(buffer.size()), stage.user);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Frames);
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(Frames), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(Frames) / 44100.0,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Equalizer(benchmark::State &s) { RunStages(s, {StageEqualizer}); }
// The accurate mode: ten peaking sections in cascade.
void BM_EqualizerAccurate(benchmark::State &s) {
    RunStages(s, {StageEqualizer}, EqualizerMode::Accurate);
}
void BM_Echo(benchmark::State &s) { RunStages(s, {StageEcho}); }
void BM_DelayEcho(benchmark::State &s) { RunStages(s, {StageDelayEcho}); }
void BM_Reverb(benchmark::State &s) { RunStages(s, {StageReverb}); }
void BM_AutoGain(benchmark::State &s) { RunStages(s, {StageAutoGain}); }
void BM_AllFive(benchmark::State &s) {
    std::vector<StageId> all;
    for (int stage = 0; stage < StageCount; ++stage)
        all.push_back(static_cast<StageId>(stage));
    RunStages(s, all);
}

// What the engine's output thread adds to every block for the level meter:
// the levels of the block's samples and their hand-over, in the engine's
// 1024-frame blocks, over the same ten seconds as the stages.
void BM_OutputLevels(benchmark::State &state) {
    const std::vector<unsigned char> &music = Music();
    std::vector<int16_t> samples(Frames * 2);
    std::memcpy(samples.data(), music.data(), music.size());
    engine::OutputLevels levels;
    constexpr size_t Block = 1024;
    for (auto _ : state) {
        for (size_t f = 0; f < Frames; f += Block) {
            levels.measure(samples.data() + 2 * f, std::min(Block, Frames - f));
            levels.publish();
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(levels.collect());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Frames);
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(Frames), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(Frames) / 44100.0,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}

// The mixer's own part of every block while one stereo channel plays: the
// channel's frames (read from memory, no stages) to the output, its levels
// measured, in the engine's 1024-frame device blocks over the ten seconds.
void BM_MixOneChannel(benchmark::State &state) {
    const std::vector<unsigned char> &music = Music();
    std::vector<int16_t> samples(Frames * 2);
    std::memcpy(samples.data(), music.data(), music.size());
    engine::Mixer mixer(engine::kOutputFormat);
    engine::Channel channel(
        1, engine::ChannelKind{engine::ChannelSource::Stream, engine::ChannelUse::Playing}, 0,
        std::make_unique<enginetest::MemoryDecoder>(samples, 2));
    auto list = std::make_unique<engine::ChannelList>();
    list->push_back(&channel);
    mixer.channels().publish(std::move(list));
    constexpr size_t Block = 1024;
    std::vector<int16_t> out(Block * 2);
    for (auto _ : state) {
        state.PauseTiming();
        channel.seekTo(0);
        channel.start();
        state.ResumeTiming();
        for (size_t f = 0; f < Frames; f += Block) {
            mixer.render(out.data(), std::min(Block, Frames - f));
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::ClobberMemory();
    }
    mixer.channels().publish(nullptr);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Frames);
    state.counters["frames_per_s"] = benchmark::Counter(
        static_cast<double>(Frames), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(Frames) / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_Equalizer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EqualizerAccurate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Echo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DelayEcho)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Reverb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AutoGain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AllFive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OutputLevels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MixOneChannel)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
