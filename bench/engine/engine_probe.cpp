// engine_probe: measures the engine's output against the sound server.
//
//   engine_probe play FILE SECONDS [STAGES]
//       Plays FILE on device 1 for SECONDS (or to its end) with STAGES (0..5)
//       of the player's DSP stages (equalizer, echo, adjustable echo, reverb,
//       automatic gain). Prints the engine's CPU meter (mean of four readings
//       a second), the process's CPU time from its start (loading included)
//       as a percentage of one core over the time played, and
//       the output counters.
//
//   engine_probe latency FILE ROUNDS
//       Plays FILE (noise) on device 1 while recording the sink's monitor
//       through `parec` with a 5 ms fragment, timestamping every read. Each
//       round switches a DSP on (negates the samples), changes its parameter
//       (negate -> halve) and switches it off. The recording is aligned with
//       the file (read through a decoding channel) and each change is found
//       at the first frame that shows it; the time from the call to the
//       arrival of that frame at the recorder is the latency (an upper bound:
//       it includes the monitor's own delay).
//
//   engine_probe idle FILE SECONDS
//       Plays FILE (short) on device 1 to its end, then counts for SECONDS
//       the process's CPU time and context switches while nothing plays.
//
//   engine_probe restarts FILE ROUNDS -- SERVER_COMMAND...
//       Starts the sound server (SERVER_COMMAND, listening on the unix socket
//       that PULSE_SERVER names), plays FILE on device 1 through the five
//       stages and, ROUNDS times, kills the server (SIGKILL), keeps it away
//       for 0.3 to 3 s while calling the engine as the window would (position,
//       state, pause and play), and starts it again. Reports per round when
//       the engine noticed, whether the position stood still and the channel
//       still played meanwhile, the slowest call, the time from the server
//       accepting connections to the engine's reconnection and to the first
//       sound at the sink's monitor (parec, started when the server is back:
//       an upper bound), and the process's memory and threads.
//
//   engine_probe transport FILE ROUNDS
//       Plays FILE (noise, an MP3 for the seek figure) on device 1 while
//       recording the sink's monitor as above. Each round pauses, resumes and
//       seeks, and reads BASS_ChannelGetPosition every 20 ms. The recording
//       is cut into runs of the file's frames (found in a decode of the
//       file), which tells when each change arrived at the recorder and
//       which frame of the file the recorder got at any moment. Reports the
//       pause latency (call to the last frame heard), the resume and seek
//       latencies (call to the first frame heard), and the position's error:
//       when the frame it named arrived at the recorder, against when it
//       was read (positive: the position ran ahead of the sound). The
//       recorder hears the sink's monitor a few milliseconds late (more when
//       the machine is loaded: its reads then come in bursts), so every
//       figure is an upper bound. PROBE_DEBUG set: each position more than
//       50 ms off is listed on stderr with the runs around it.
//
// Options (before the command): --frames N asks the device for blocks of N
// frames, --server-ms N for a sound-server buffer of N ms, instead of the
// engine's own choices.
#include "audio_engine.h"
#include "engine_diagnostics.h"

#include "EqualizerSettings.h"
#include "StageSet.h"
#include "StageSwitch.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

using Clock = std::chrono::steady_clock;

namespace {

double processCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double since(Clock::time_point t0, Clock::time_point t) {
    return std::chrono::duration<double>(t - t0).count();
}

void printStats() {
    EQ_OUTPUT_STATS s{};
    EQ_GetOutputStats(&s);
    std::printf("device_frames %u\nblocks %u\nunderruns_estimated %u\nmin_slack_ms %.2f\nmax_block_ms %.3f\n",
                s.deviceFrames, s.blocks, s.underruns, s.minSlackUs / 1000.0, static_cast<double>(s.maxBlockNs) / 1e6);
    std::printf("server_buffer_ms %u\nserver_reported_underruns %u\n", s.serverBufferMs, s.serverUnderruns);
}

HSTREAM openAny(const char *path, uint32_t flags) {
    HSTREAM h = BASS_StreamCreateFile(0, path, 0, 0, flags);
    if (!h)
        h = BASS_MusicLoad(0, path, 0, 0, BASS_SAMPLE_LOOP | BASS_MUSIC_RAMP | flags, 0);
    return h;
}

// The first `count` stages of the set, switched on for the channel; the set
// must outlive the channel's registrations.
void switchOnStages(StageSet &set, HCHANNEL chan, int count) {
    const int32_t bands[10] = {-6, -4, -2, 0, 2, 4, 2, 0, -2, -4};
    ApplyEqualizerPositions(set.equalizer, bands, 0, 10);
    for (int stage = 0; stage < count && stage < StageCount; ++stage)
        SwitchStageOn(set.Slot(static_cast<StageId>(stage)), chan);
}

// Device 1 (the sound server) opened and started; says why not on stderr.
bool startSoundDevice() {
    if (!BASS_Init(1, BASS_OUTPUT_FREQ, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "BASS_Init failed: %d\n", BASS_ErrorGetCode());
        return false;
    }
    BASS_Start();
    return true;
}

// The file's own samples, decoded to the end (the reference a recording is
// lined up with).
bool decodeWhole(const char *file, std::vector<int16_t> &samples) {
    HSTREAM d = BASS_StreamCreateFile(0, file, 0, 0, BASS_STREAM_DECODE);
    if (!d) {
        std::fprintf(stderr, "cannot open %s\n", file);
        return false;
    }
    std::vector<int16_t> buf(8192);
    uint32_t got;
    while ((got = BASS_ChannelGetData(d, buf.data(), 16384)) != 0 && got != ~0u)
        samples.insert(samples.end(), buf.begin(), buf.begin() + got / 2);
    BASS_StreamFree(d);
    return true;
}

int play(const char *file, double seconds, int stages) {
    if (!startSoundDevice())
        return 1;
    HSTREAM chan = openAny(file, 0);
    if (!chan) {
        std::fprintf(stderr, "cannot open %s: %d\n", file, BASS_ErrorGetCode());
        return 1;
    }
    StageSet set; // freed after BASS_Free has removed its stages
    switchOnStages(set, chan, stages);
    const auto t0 = Clock::now();
    BASS_ChannelPlay(chan, 0);
    double meterSum = 0, meterMax = 0;
    int readings = 0;
    while (since(t0, Clock::now()) < seconds && BASS_ChannelIsActive(chan) == BASS_ACTIVE_PLAYING) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const double v = BASS_GetCPU();
        if (since(t0, Clock::now()) > 1.5) { // the meter averages over a second
            meterSum += v;
            meterMax = std::max(meterMax, v);
            ++readings;
        }
    }
    const double wall = since(t0, Clock::now());
    // Everything since the program started (loading, opening the device and
    // the file, clearing the stages' rings), as a peer's whole run is counted.
    const double cpu = processCpuSeconds();
    // The sound server logs an underrun when output stops; let a watcher
    // count before that.
    std::printf("stopping\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    std::printf("played_seconds %.2f\nstages %d\nbass_getcpu_mean %.3f\nbass_getcpu_max %.3f\n"
                "process_cpu_percent %.3f\n",
                wall, stages, readings ? meterSum / readings : 0.0, meterMax, 100.0 * cpu / wall);
    printStats();
    BASS_Free();
    return 0;
}

// --- latency -------------------------------------------------------------

std::atomic<int> gMode{0}; // 1: negate, 2: halve

void switchableDsp(HDSP, HCHANNEL, void *buffer, uint32_t length, void *) {
    const int mode = gMode.load(std::memory_order_relaxed);
    auto *s = static_cast<int16_t *>(buffer);
    for (uint32_t i = 0; i < length / 2; ++i)
        s[i] = mode == 1 ? static_cast<int16_t>(s[i] == -32768 ? 32767 : -s[i])
                         : static_cast<int16_t>(s[i] / 2);
}

struct Arrival {
    size_t endFrame; // frames recorded after this read
    Clock::time_point time;
};

// parec recording the sink's monitor through a pipe, read in 64-frame pieces
// (1.45 ms) on a thread of its own that notes when each piece arrived.
struct MonitorRecorder {
    std::vector<int16_t> recorded;
    std::vector<Arrival> arrivals;

    bool start() {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const char *argv[] = {"parec", "--device=out.monitor", "--raw", "--format=s16le",
                              "--rate=44100", "--channels=2", "--latency-msec=5", nullptr};
        const int spawned =
            posix_spawnp(&parec, "parec", &actions, nullptr, const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return false;
        close(fds[1]);
        rec = fdopen(fds[0], "r");
        recorded.reserve(44100 * 2 * 120);
        arrivals.reserve(200000);
        reader = std::thread([this] {
            std::vector<int16_t> buf(256);
            while (!done.load()) {
                const size_t n = fread(buf.data(), 4, 64, rec);
                if (n == 0)
                    break;
                recorded.insert(recorded.end(), buf.begin(), buf.begin() + n * 2);
                arrivals.push_back({recorded.size() / 2, Clock::now()});
            }
        });
        return true;
    }

    // Nothing read from here on counts.
    void finish() { done = true; }

    // Ends parec, which ends the reader's stream.
    void stop() {
        kill(parec, SIGINT);
        reader.join();
        waitpid(parec, nullptr, 0);
        fclose(rec);
    }

    pid_t parec = -1;
    FILE *rec = nullptr;
    std::thread reader;
    std::atomic<bool> done{false};
};

// A sample as the switchable DSP leaves it in each of its modes.
int16_t asPlayed(int16_t x, int mode) {
    if (mode == 1)
        return static_cast<int16_t>(x == -32768 ? 32767 : -x);
    if (mode == 2)
        return static_cast<int16_t>(x / 2);
    return x;
}

bool framePlayedAs(const int16_t *rec, const int16_t *ref, int mode) {
    return rec[0] == asPlayed(ref[0], mode) && rec[1] == asPlayed(ref[1], mode);
}

// How the recording lines up with the file. From the engine to the monitor
// the samples pass unchanged, so while the two line up every recorded frame is
// the file's frame at one fixed offset, as the DSP left it: untouched (mode
// 0), negated (1) or halved (2). A frame that is none of these means the
// offset has changed: frames were lost, or silence was put in between (the
// server ran dry and played its data later, the recorder fell behind). The
// alignment is lost there and taken up again where the file's frames are
// found anew; each stretch of one offset is a segment.
struct Alignment {
    std::vector<int> segment; // per recorded frame; -1: on no alignment
    std::vector<int8_t> mode; // per recorded frame; -1: more than one mode fits
    size_t segments = 0;      // each after the first: the alignment was lost and found again
};

Alignment alignWithFile(const std::vector<int16_t> &recorded, const std::vector<int16_t> &ref) {
    // A stretch this long of noise is found in the file at one place only.
    constexpr size_t kKey = 64;
    const size_t n = recorded.size() / 2, refFrames = ref.size() / 2;
    Alignment a;
    a.segment.assign(n, -1);
    a.mode.assign(n, -1);
    // Where recorded frames [i, i + kKey) are in the file, in any one mode.
    auto find = [&](size_t i) -> long {
        for (int m = 0; m < 3; ++m)
            for (size_t s = 0; s + kKey <= refFrames; ++s) {
                size_t k = 0;
                while (k < kKey && framePlayedAs(&recorded[2 * (i + k)], &ref[2 * (s + k)], m))
                    ++k;
                if (k == kKey)
                    return static_cast<long>(s);
            }
        return -1;
    };
    bool on = false;
    long offset = 0;
    for (size_t i = 0; i < n;) {
        if (!on) {
            if (recorded[2 * i] == 0 && recorded[2 * i + 1] == 0) {
                ++i; // silence: before the start, or put in by the server
                continue;
            }
            if (i + kKey > n)
                break;
            const long s = find(i);
            if (s < 0) {
                ++i; // a frame of no stretch (the recording's own edges)
                continue;
            }
            offset = static_cast<long>(i) - s;
            on = true;
            ++a.segments;
        }
        const long j = static_cast<long>(i) - offset;
        int fits = 0, mode = -1;
        if (j < static_cast<long>(refFrames))
            for (int m = 0; m < 3; ++m)
                if (framePlayedAs(&recorded[2 * i], &ref[2 * j], m)) {
                    ++fits;
                    mode = m;
                }
        if (fits == 0) {
            on = false; // look at this frame again for a new alignment
            continue;
        }
        a.segment[i] = static_cast<int>(a.segments) - 1;
        a.mode[i] = static_cast<int8_t>(fits == 1 ? mode : -1);
        ++i;
    }
    return a;
}

// NAME n=N min A median B max C (the upper median).
void printSpread(const char *name, std::vector<double> v) {
    if (v.empty()) {
        std::printf("%s n=0\n", name);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("%s n=%zu min %.1f median %.1f max %.1f\n", name, v.size(), v.front(),
                v[v.size() / 2], v.back());
}

int latency(const char *file, int rounds) {
    // The reference: the file's own frames.
    std::vector<int16_t> ref;
    if (!decodeWhole(file, ref))
        return 1;
    if (!startSoundDevice())
        return 1;

    MonitorRecorder monitor;
    if (!monitor.start())
        return 1;
    const std::vector<int16_t> &recorded = monitor.recorded;
    const std::vector<Arrival> &arrivals = monitor.arrivals;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    HSTREAM chan = BASS_StreamCreateFile(0, file, 0, 0, 0);
    BASS_ChannelPlay(chan, 0);
    struct Event {
        int toMode; // what the frames look like after it
        Clock::time_point at;
    };
    std::vector<Event> events;
    HDSP dsp = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    for (int r = 0; r < rounds; ++r) {
        gMode = 1;
        events.push_back({1, Clock::now()});
        dsp = BASS_ChannelSetDSP(chan, switchableDsp, nullptr, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(437));
        events.push_back({2, Clock::now()});
        gMode = 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(389));
        events.push_back({0, Clock::now()});
        BASS_ChannelRemoveDSP(chan, dsp);
        std::this_thread::sleep_for(std::chrono::milliseconds(411));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    monitor.finish();
    BASS_Free();
    monitor.stop();

    const Alignment aligned = alignWithFile(recorded, ref);
    if (aligned.segments == 0) {
        std::fprintf(stderr, "the played signal was not found in the recording\n");
        return 1;
    }
    const size_t recordedFrames = recorded.size() / 2;
    // Frames the recorder had read by time t: no frame among them can show a
    // change called at t.
    auto framesReadBy = [&](Clock::time_point t) -> size_t {
        auto a = std::upper_bound(arrivals.begin(), arrivals.end(), t,
                                  [](Clock::time_point v, const Arrival &x) { return v < x.time; });
        return a == arrivals.begin() ? 0 : std::prev(a)->endFrame;
    };
    // Each change is one trial. Its window runs from the frames read at the
    // call to the first frame that shows the new state; in between the old
    // state must be heard, on one alignment. A window that the alignment does
    // not cover from end to end (frames lost or silence put in between) cannot
    // say when the change arrived: the trial is left out and counted. So is a
    // change not heard before the recording ended or before another state.
    std::vector<double> lat[3];
    size_t lost = 0, unheard = 0;
    int before = 0; // the state before the first change: the file as it is
    size_t from = 0;
    for (const Event &e : events) {
        size_t f = std::max(from, framesReadBy(e.at));
        const int segment = f < recordedFrames ? aligned.segment[f] : -1;
        enum { Heard, Lost, Unheard } outcome = Unheard;
        for (; f < recordedFrames; ++f) {
            if (aligned.segment[f] != segment || segment < 0) {
                outcome = Lost;
                break;
            }
            const int m = aligned.mode[f];
            if (m == e.toMode) {
                outcome = Heard;
                break;
            }
            if (m >= 0 && m != before)
                break; // another state came first
        }
        before = e.toMode;
        from = f;
        auto a = std::lower_bound(arrivals.begin(), arrivals.end(), f + 1,
                                  [](const Arrival &x, size_t v) { return x.endFrame < v; });
        if (outcome == Heard && a != arrivals.end())
            lat[e.toMode].push_back(1000.0 * since(e.at, a->time));
        else if (outcome == Lost)
            ++lost;
        else
            ++unheard;
    }
    const char *names[3] = {"dsp_off", "dsp_on", "param_change"};
    for (int m = 0; m < 3; ++m)
        printSpread((std::string(names[m]) + "_latency_ms").c_str(), lat[m]);
    std::printf(
        "latency_trials %zu\nalignment_lost_trials %zu\nunheard_trials %zu\nalignment_losses %zu\n",
        events.size(), lost, unheard, aligned.segments - 1);
    if (lost > 0)
        std::printf("alignment lost in %zu of %zu trials: left out of the figures\n", lost,
                    events.size());
    if (unheard > 0)
        std::printf("change not heard in %zu of %zu trials\n", unheard, events.size());
    printStats();
    return 0;
}

// --- idle -----------------------------------------------------------------

int idle(const char *file, double seconds) {
    if (!startSoundDevice())
        return 1;
    HSTREAM chan = openAny(file, 0);
    if (!chan) {
        std::fprintf(stderr, "cannot open %s: %d\n", file, BASS_ErrorGetCode());
        return 1;
    }
    BASS_ChannelPlay(chan, 0);
    while (BASS_ChannelIsActive(chan) == BASS_ACTIVE_PLAYING)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const double cpu0 = processCpuSeconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = since(t0, Clock::now());
    const double cpu = processCpuSeconds() - cpu0;
    getrusage(RUSAGE_SELF, &after);
    const long switches = (after.ru_nvcsw - before.ru_nvcsw) + (after.ru_nivcsw - before.ru_nivcsw);
    std::printf("idle_seconds %.2f\nidle_process_cpu_percent %.4f\nidle_context_switches_per_second %.2f\n", wall,
                100.0 * cpu / wall, static_cast<double>(switches) / wall);
    BASS_Free();
    return 0;
}

// --- transport ------------------------------------------------------------

// Frames as 32-bit words (left in the low half), for comparing and searching.
std::vector<uint32_t> framesOf(const std::vector<int16_t> &samples) {
    std::vector<uint32_t> out(samples.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint16_t>(samples[2 * i]) | (static_cast<uint32_t>(static_cast<uint16_t>(samples[2 * i + 1])) << 16);
    return out;
}

struct Run {
    size_t recStart, recEnd; // recorded frames [recStart, recEnd)
    size_t srcStart;         // the file's frame at recStart
};

// Cuts the recording into runs of the file's frames; silence between them
// (a pause, the moments around a seek) belongs to no run.
std::vector<Run> findRuns(const std::vector<uint32_t> &rec, const std::vector<uint32_t> &ref) {
    constexpr size_t kKey = 64;
    std::vector<Run> runs;
    size_t i = 0;
    while (i + kKey <= rec.size()) {
        if (rec[i] == 0) {
            ++i;
            continue;
        }
        auto at = std::search(ref.begin(), ref.end(), rec.begin() + static_cast<std::ptrdiff_t>(i),
                              rec.begin() + static_cast<std::ptrdiff_t>(i + kKey));
        if (at == ref.end()) {
            ++i; // a frame of no run (the edge of a seek, the end of a fade)
            continue;
        }
        const size_t src = static_cast<size_t>(at - ref.begin());
        size_t k = kKey;
        while (i + k < rec.size() && src + k < ref.size() && rec[i + k] == ref[src + k])
            ++k;
        runs.push_back({i, i + k, src});
        i += k;
    }
    return runs;
}

int transport(const char *file, int rounds) {
    std::vector<int16_t> refSamples;
    if (!decodeWhole(file, refSamples))
        return 1;
    const std::vector<uint32_t> ref = framesOf(refSamples);
    if (!startSoundDevice())
        return 1;

    MonitorRecorder monitor;
    if (!monitor.start())
        return 1;
    const std::vector<int16_t> &recorded = monitor.recorded;
    const std::vector<Arrival> &arrivals = monitor.arrivals;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    HSTREAM chan = BASS_StreamCreateFile(0, file, 0, 0, 0);
    if (!chan) {
        std::fprintf(stderr, "cannot play %s: %d\n", file, BASS_ErrorGetCode());
        return 1;
    }
    struct Sample {
        Clock::time_point at;
        uint64_t frame;
    };
    std::vector<Sample> samples;
    auto sampleFor = [&](int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            const uint64_t pos = BASS_ChannelGetPosition(chan, BASS_POS_BYTE);
            samples.push_back({Clock::now(), pos / 4});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    BASS_ChannelPlay(chan, 0);
    const uint64_t length = BASS_ChannelGetLength(chan, BASS_POS_BYTE) / 4;
    struct Seek {
        Clock::time_point at;
        size_t target;
    };
    std::vector<Clock::time_point> pauses, resumes;
    std::vector<Seek> seeks;
    sampleFor(1000);
    for (int r = 0; r < rounds; ++r) {
        pauses.push_back(Clock::now());
        BASS_ChannelPause(chan);
        std::this_thread::sleep_for(std::chrono::milliseconds(400 + 37 * (r % 5)));
        resumes.push_back(Clock::now());
        BASS_ChannelPlay(chan, 0);
        sampleFor(500 + 23 * (r % 7));
        const size_t target = static_cast<size_t>((44100 * (3 + 7 * r) + 1234 * r) % (length - 44100 * 3));
        seeks.push_back({Clock::now(), target});
        BASS_ChannelSetPosition(chan, target * 4, BASS_POS_BYTE);
        sampleFor(600 + 31 * (r % 3));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    monitor.finish();
    BASS_Free();
    monitor.stop();

    const std::vector<uint32_t> recFrames = framesOf(recorded);
    const std::vector<Run> runs = findRuns(recFrames, ref);
    // When recorded frame f reached the recorder.
    auto arrivalOf = [&](size_t f) -> const Clock::time_point * {
        auto a = std::lower_bound(arrivals.begin(), arrivals.end(), f + 1,
                                  [](const Arrival &x, size_t v) { return x.endFrame < v; });
        return a == arrivals.end() ? nullptr : &a->time;
    };
    auto ms = [](Clock::time_point from, Clock::time_point to) { return 1000.0 * since(from, to); };

    std::vector<double> pauseMs, resumeMs, seekMs, errorMs;
    for (auto t : pauses) // the last frame of the run playing at the call
        for (const Run &run : runs) {
            const auto *end = arrivalOf(run.recEnd - 1);
            if (end && *end > t) {
                pauseMs.push_back(ms(t, *end));
                break;
            }
        }
    for (auto t : resumes)
        for (const Run &run : runs) {
            const auto *begin = arrivalOf(run.recStart);
            if (begin && *begin > t) {
                resumeMs.push_back(ms(t, *begin));
                break;
            }
        }
    for (const Seek &s : seeks)
        for (const Run &run : runs) {
            const auto *begin = arrivalOf(run.recStart);
            // The run that starts with the target (give or take the frames
            // its search needed to recognise it).
            if (begin && *begin > s.at && run.srcStart + 64 >= s.target && run.srcStart <= s.target + 64) {
                seekMs.push_back(ms(s.at, *begin));
                break;
            }
        }
    for (const Sample &s : samples) {
        // When the frame reported reached the recorder (of the runs holding
        // it, the one nearest the reading): later than the reading means the
        // position ran ahead of the sound.
        bool found = false;
        double best = 0.0;
        for (const Run &run : runs)
            if (run.srcStart <= s.frame && s.frame < run.srcStart + (run.recEnd - run.recStart)) {
                const auto *at = arrivalOf(run.recStart + (s.frame - run.srcStart));
                if (!at)
                    continue;
                const double e = ms(s.at, *at);
                if (!found || std::fabs(e) < std::fabs(best))
                    best = e;
                found = true;
            }
        if (found)
            errorMs.push_back(best);
        if (found && std::getenv("PROBE_DEBUG") && std::fabs(best) > 50) {
            double sincePause = 1e9, sinceResume = 1e9, sinceSeek = 1e9;
            for (auto t : pauses)
                if (t < s.at) sincePause = ms(t, s.at);
            for (auto t : resumes)
                if (t < s.at) sinceResume = ms(t, s.at);
            for (const Seek &k : seeks)
                if (k.at < s.at) sinceSeek = ms(k.at, s.at);
            std::fprintf(stderr, "outlier %.1f ms at frame %llu: %.0f ms after a pause, %.0f after a resume, %.0f after a seek\n",
                         best, static_cast<unsigned long long>(s.frame), sincePause, sinceResume, sinceSeek);
            for (const Run &run : runs) {
                const auto *a = arrivalOf(run.recStart);
                const auto *b = arrivalOf(run.recEnd - 1);
                if (a && b && std::fabs(ms(s.at, *a)) < 3000)
                    std::fprintf(stderr, "  run src %zu..%zu arrives %.1f .. %.1f ms\n", run.srcStart,
                                 run.srcStart + (run.recEnd - run.recStart), ms(s.at, *a), ms(s.at, *b));
            }
        }
    }
    std::printf("runs %zu recorded_frames %zu\n", runs.size(), recFrames.size());
    printSpread("pause_latency_ms", pauseMs);
    printSpread("resume_latency_ms", resumeMs);
    printSpread("seek_latency_ms", seekMs);
    printSpread("position_error_ms", errorMs);
    std::vector<double> absError;
    for (double e : errorMs)
        absError.push_back(std::fabs(e));
    printSpread("position_abs_error_ms", absError);
    printStats();
    return 0;
}

} // namespace

// --- restarts ------------------------------------------------------------

// The process's resident memory (kB) and its threads.
void memoryAndThreads(long &rssKb, long &threads) {
    rssKb = threads = -1;
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        std::sscanf(line, "VmRSS: %ld", &rssKb);
        std::sscanf(line, "Threads: %ld", &threads);
    }
    std::fclose(f);
}

// True once the unix socket at path accepts a connection.
bool socketAccepts(const char *path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path);
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// Polls done() every millisecond for at most seconds.
template <typename Done>
bool waitFor(Done done, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

EQ_OUTPUT_STATS outputStats() {
    EQ_OUTPUT_STATS s{};
    EQ_GetOutputStats(&s);
    return s;
}

double ms(Clock::time_point a, Clock::time_point b) { return 1000.0 * since(a, b); }

int restarts(const char *file, int rounds, char **serverArgv) {
    const char *address = std::getenv("PULSE_SERVER");
    if (!address || std::strncmp(address, "unix:", 5) != 0) {
        std::fprintf(stderr, "PULSE_SERVER must name the server's unix socket (unix:PATH)\n");
        return 2;
    }
    const char *socketPath = address + 5;
    pid_t server = -1;
    auto startServer = [&] {
        return posix_spawnp(&server, serverArgv[0], nullptr, nullptr, serverArgv, environ) == 0 &&
               waitFor([&] { return socketAccepts(socketPath); }, 10);
    };
    auto reapServer = [&] { waitpid(server, nullptr, 0); };
    if (!startServer()) {
        std::fprintf(stderr, "the sound server did not start\n");
        return 1;
    }
    if (!startSoundDevice())
        return 1;
    HSTREAM chan = openAny(file, 0);
    if (!chan) {
        std::fprintf(stderr, "cannot open %s: %d\n", file, BASS_ErrorGetCode());
        return 1;
    }
    StageSet set; // freed after BASS_Free has removed its stages
    switchOnStages(set, chan, 5);
    BASS_ChannelPlay(chan, 0);
    auto position = [&] { return BASS_ChannelGetPosition(chan, BASS_POS_BYTE); };
    // Playing for a while first: what a playing engine holds is allocated.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    long rss0, threads0;
    memoryAndThreads(rss0, threads0);
    std::printf("before rss_kb %ld threads %ld\n", rss0, threads0);
    std::vector<double> noticed, toReconnect, toSound, slowestCall;
    long rssHalf = -1; // after the first half of the rounds
    int held = 0, heard = 0;
    for (int r = 0; r < rounds; ++r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        const uint32_t reconnections = outputStats().reconnections;
        const auto killed = Clock::now();
        kill(server, SIGKILL);
        if (!waitFor([] { return outputStats().serverAway == 1; }, 5)) {
            std::fprintf(stderr, "round %d: the loss was not noticed\n", r);
            return 1;
        }
        noticed.push_back(ms(killed, Clock::now()));
        reapServer(); // its end may take longer than the engine's notice
        // Away for 0.3 to 3 s, so that the waits between attempts grow
        // differently far; the window side's calls answer meanwhile.
        const double away = 0.3 + 0.9 * (r % 4);
        const uint64_t heldAt = position();
        double slowest = 0;
        bool stood = true, playing = true;
        const auto awayStart = Clock::now();
        while (since(awayStart, Clock::now()) < away) {
            const auto t = Clock::now();
            stood = stood && position() == heldAt;
            playing = playing && BASS_ChannelIsActive(chan) == BASS_ACTIVE_PLAYING;
            if (r % 2 == 1 && since(awayStart, t) < 0.05) {
                BASS_ChannelPause(chan);
                BASS_ChannelPlay(chan, 0);
            }
            slowest = std::max(slowest, ms(t, Clock::now()));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        slowestCall.push_back(slowest);
        held += stood && playing;
        if (!startServer()) {
            std::fprintf(stderr, "round %d: the sound server did not start again\n", r);
            return 1;
        }
        const auto back = Clock::now();
        MonitorRecorder monitor;
        if (!monitor.start())
            return 1;
        const bool again = waitFor([&] { return outputStats().reconnections > reconnections; }, 10);
        const auto reconnected = Clock::now();
        waitFor([&] { return position() > heldAt; }, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        monitor.finish();
        monitor.stop();
        // The first frame of sound the recorder got, and when it got it.
        size_t first = 0;
        while (2 * first + 1 < monitor.recorded.size() && monitor.recorded[2 * first] == 0 &&
               monitor.recorded[2 * first + 1] == 0)
            ++first;
        double soundMs = -1;
        for (const Arrival &a : monitor.arrivals)
            if (2 * first + 1 < monitor.recorded.size() && a.endFrame > first) {
                soundMs = ms(back, a.time);
                break;
            }
        if (again)
            toReconnect.push_back(ms(back, reconnected));
        if (soundMs >= 0) {
            toSound.push_back(soundMs);
            ++heard;
        }
        long rss, threads;
        memoryAndThreads(rss, threads);
        if (r == rounds / 2 - 1)
            rssHalf = rss;
        std::printf("round %d away_s %.1f noticed_ms %.1f position_held %s slowest_call_ms %.2f "
                    "reconnected_ms %.1f sound_ms %.1f rss_kb %ld threads %ld\n",
                    r, away, noticed.back(), stood && playing ? "yes" : "no", slowest,
                    again ? ms(back, reconnected) : -1.0, soundMs, rss, threads);
        std::fflush(stdout);
    }
    long rss1, threads1;
    memoryAndThreads(rss1, threads1);
    const EQ_OUTPUT_STATS s = outputStats();
    std::printf("after rss_kb %ld threads %ld\n", rss1, threads1);
    std::printf("rss_growth_kb %ld\nrss_growth_second_half_kb %ld\nthread_growth %ld\n",
                rss1 - rss0, rssHalf >= 0 ? rss1 - rssHalf : 0, threads1 - threads0);
    std::printf("server_losses %u\nreconnections %u\nrounds_position_held %d of "
                "%d\nrounds_heard_again %d of %d\n",
                s.serverLosses, s.reconnections, held, rounds, heard, rounds);
    printSpread("noticed_ms", noticed);
    printSpread("back_to_reconnected_ms", toReconnect);
    printSpread("back_to_sound_ms", toSound);
    printSpread("slowest_call_while_away_ms", slowestCall);
    BASS_Free();
    kill(server, SIGTERM);
    reapServer();
    return 0;
}

int main(int argc, char **argv) {
    int i = 1;
    while (argc - i > 2 && std::strncmp(argv[i], "--", 2) == 0) {
        const auto value = static_cast<uint32_t>(std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--frames") == 0)
            EQ_SetDeviceFrames(value);
        else if (std::strcmp(argv[i], "--server-ms") == 0)
            EQ_SetServerBufferMs(value);
        else
            break;
        i += 2;
    }
    if (argc - i >= 3 && std::strcmp(argv[i], "play") == 0)
        return play(argv[i + 1], std::atof(argv[i + 2]), argc - i >= 4 ? std::atoi(argv[i + 3]) : 5);
    if (argc - i >= 3 && std::strcmp(argv[i], "latency") == 0)
        return latency(argv[i + 1], std::atoi(argv[i + 2]));
    if (argc - i >= 3 && std::strcmp(argv[i], "idle") == 0)
        return idle(argv[i + 1], std::atof(argv[i + 2]));
    if (argc - i >= 3 && std::strcmp(argv[i], "transport") == 0)
        return transport(argv[i + 1], std::atoi(argv[i + 2]));
    if (argc - i >= 5 && std::strcmp(argv[i], "restarts") == 0 &&
        std::strcmp(argv[i + 3], "--") == 0)
        return restarts(argv[i + 1], std::atoi(argv[i + 2]), argv + i + 4);
    std::fprintf(stderr, "usage: engine_probe [--frames N] [--server-ms N] play FILE SECONDS "
                         "[STAGES] | latency FILE ROUNDS | idle FILE SECONDS | transport FILE "
                         "ROUNDS | restarts FILE ROUNDS -- SERVER_COMMAND...\n");
    return 2;
}
