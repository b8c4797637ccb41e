// What the listening journal costs the thread that renders a channel: ten
// seconds of music-like noise read through a decoding channel of the engine
// with all five stages on, in the output's 1024-frame blocks, without a
// journal, with one (nothing changing: the per-block work alone), and with
// one while a slider moves before every block (an entry each block). The
// journal's cost is the difference to the first; the level meter's
// hand-over, measured beside it in dsp_bench (BM_OutputLevels), is the
// yardstick of what the output thread may spend per block on the window.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "EqualizerSettings.h"
#include "JournalRecorder.h"
#include "SoundFiles.h"
#include "StageSet.h"
#include "StageSwitch.h"
#include "TempDir.h"
#include "TestSignals.h"
#include "audio_engine.h"

namespace {

constexpr size_t Frames = 441000; // ten seconds
constexpr size_t Block = 1024;

const std::string &Source() {
    static testsupport::TempDir dir;
    static const std::string path = [] {
        const std::string p = dir.file("music.wav");
        testsupport::WriteWav16(p, 44100, 2, testsupport::DriftingPartials(Frames));
        return p;
    }();
    return path;
}

enum class Journaling { None, Steady, SliderEveryBlock };

void ReadThrough(benchmark::State &state, Journaling journaling) {
    StageSet stages;
    const int32_t mixed[10] = {-6, -4, -2, 0, 3, 5, 2, -3, -8, 4};
    ApplyEqualizerPositions(stages.equalizer, mixed, -20, 100);
    std::unique_ptr<JournalRecorder> recorder;
    if (journaling != Journaling::None)
        recorder = std::make_unique<JournalRecorder>(stages);
    std::vector<int16_t> block(Block * 2);
    for (auto _ : state) {
        state.PauseTiming();
        const HSTREAM channel =
            BASS_StreamCreateFile(0, Source().c_str(), 0, 0, BASS_STREAM_DECODE);
        if (recorder)
            recorder->Begin(channel, Source());
        for (int s = 0; s < StageCount; ++s)
            SwitchStageOn(stages.Slot(static_cast<StageId>(s)), channel);
        state.ResumeTiming();
        for (size_t n = 0; n < Frames / Block; ++n) {
            if (journaling == Journaling::SliderEveryBlock)
                stages.reverb.ReverbDecay.store((n % 100) / 100.0);
            BASS_ChannelGetData(channel, block.data(), Block * 4);
            // The window drains a few times a second (on its own thread:
            // not counted, and paused alike in every case).
            if (n % 16 == 15) {
                state.PauseTiming();
                if (recorder)
                    recorder->Drain();
                state.ResumeTiming();
            }
        }
        state.PauseTiming();
        if (recorder) {
            // The journal's size, as bytes per minute of listening.
            Journal journal;
            std::string error;
            if (recorder->Current(journal, error))
                state.counters["journal_bytes_per_minute"] =
                    static_cast<double>(journal.Text().size()) * 60.0 * 44100.0 /
                    static_cast<double>(Frames);
        }
        BASS_StreamFree(channel);
        state.ResumeTiming();
    }
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(Frames) / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
}

// The same two readings in turn, a journal or none, many times over, timed
// alike: the pairing keeps the machine's drift out of the difference, which
// the counter gives as a share of the reading without one.
void BM_JournalShareOfTheChannelsTime(benchmark::State &state) {
    StageSet plain, journaled;
    const int32_t mixed[10] = {-6, -4, -2, 0, 3, 5, 2, -3, -8, 4};
    ApplyEqualizerPositions(plain.equalizer, mixed, -20, 100);
    ApplyEqualizerPositions(journaled.equalizer, mixed, -20, 100);
    JournalRecorder recorder(journaled);
    std::vector<int16_t> block(Block * 2);
    double seconds[2] = {0, 0};
    auto read = [&](StageSet &stages, JournalRecorder *journal) {
        const HSTREAM channel =
            BASS_StreamCreateFile(0, Source().c_str(), 0, 0, BASS_STREAM_DECODE);
        if (journal)
            journal->Begin(channel, Source());
        for (int s = 0; s < StageCount; ++s)
            SwitchStageOn(stages.Slot(static_cast<StageId>(s)), channel);
        const auto start = std::chrono::steady_clock::now();
        for (size_t n = 0; n < Frames / Block; ++n)
            BASS_ChannelGetData(channel, block.data(), Block * 4);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (journal)
            journal->Drain();
        BASS_StreamFree(channel);
        return took.count();
    };
    bool journalFirst = false;
    for (auto _ : state) {
        // Each goes first every other time.
        const double b0 = journalFirst ? read(journaled, &recorder) : 0.0;
        const double a = read(plain, nullptr);
        const double b = journalFirst ? b0 : read(journaled, &recorder);
        journalFirst = !journalFirst;
        seconds[0] += a;
        seconds[1] += b;
        state.SetIterationTime(a + b);
    }
    state.counters["journal_percent"] = (seconds[1] / seconds[0] - 1.0) * 100.0;
}

void BM_ChannelAllFive(benchmark::State &s) { ReadThrough(s, Journaling::None); }
void BM_ChannelAllFiveJournal(benchmark::State &s) { ReadThrough(s, Journaling::Steady); }
void BM_ChannelAllFiveJournalSliderEveryBlock(benchmark::State &s) {
    ReadThrough(s, Journaling::SliderEveryBlock);
}

} // namespace

BENCHMARK(BM_JournalShareOfTheChannelsTime)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(300);
BENCHMARK(BM_ChannelAllFive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChannelAllFiveJournal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChannelAllFiveJournalSliderEveryBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
