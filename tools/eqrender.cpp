// eqrender: renders a file offline through the player's engine and effect
// stages, as fast as the machine allows.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "EqualizerStage.h"
#include "FilterResponse.h"
#include "InputLength.h"
#include "JournalRender.h"
#include "PresetFile.h"
#include "LengthHint.h"
#include "PcmOutput.h"
#include "ProgressMeter.h"
#include "RenderOptions.h"
#include "RenderStats.h"
#include "SameFile.h"
#include "SourceChannel.h"
#include "StageChain.h"
#include "audio_engine.h"

namespace {

constexpr int ExitRenderFailed = 1;
constexpr int ExitUsage = 2;
// With --rate the engine resamples to the player's device rate.
constexpr uint32_t DeviceRate = BASS_OUTPUT_FREQ;

// Moves the channel to --start, the way the player seeks (to the nearest
// frame). Returns the frames of the input skipped.
uint64_t SeekToStart(HCHANNEL channel, const RenderOptions &options) {
    const std::string name = options.InputName();
    const uint64_t pos = BASS_ChannelSeconds2Bytes(channel, *options.start);
    const uint64_t length = BASS_ChannelGetLength(channel, BASS_POS_BYTE);
    if (pos != static_cast<uint64_t>(-1) && length != static_cast<uint64_t>(-1) && pos > length) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", BASS_ChannelBytes2Seconds(channel, length));
        throw RenderFailure(name + ": --start is beyond the end (the input lasts " + seconds +
                            " s)");
    }
    if (pos == static_cast<uint64_t>(-1) || !BASS_ChannelSetPosition(channel, pos, BASS_POS_BYTE)) {
        const int code = BASS_ErrorGetCode();
        // A stream from stdin skips ahead by decoding, and finds its end on the way.
        if (length == static_cast<uint64_t>(-1) && code == BASS_ERROR_ILLPARAM)
            throw RenderFailure(name + ": --start is beyond the end of the input");
        throw RenderFailure(name + ": cannot start at " + std::to_string(*options.start) +
                            " s: " + EngineErrorText(code));
    }
    return pos / 4;
}

// Frames at one rate in terms of another, rounded to the nearest.
uint64_t Rescale(uint64_t frames, double to, double from) {
    return static_cast<uint64_t>(std::llround(static_cast<double>(frames) * to / from));
}

// One line on stderr when the input gave less than its header promised, or
// had to be read past a length its writer never wrote. The render is kept.
void ReportShortInput(const RenderOptions &options, const InputLength &length, uint64_t outputFrames,
                      uint32_t outputRate, uint32_t sourceRate, uint64_t skippedFrames) {
    // With --rate the output counts frames at the device rate of a source played
    // at the given rate; the resampler may end a few frames either way.
    // --start skipped skippedFrames of the input.
    const double playRate = options.rate ? static_cast<double>(*options.rate) : sourceRate;
    if (skippedFrames > 0)
        outputFrames += options.rate ? Rescale(skippedFrames, outputRate, playRate) : skippedFrames;
    const uint64_t inputFrames = options.rate ? Rescale(outputFrames, playRate, outputRate) : outputFrames;
    if (length.unwrittenLength) {
        std::fprintf(stderr,
                     "eqrender: %s: the WAV header gives no length (data chunk of 0 bytes); "
                     "read the audio to the end of the file: %llu frames\n",
                     options.InputName().c_str(), static_cast<unsigned long long>(inputFrames));
        return;
    }
    if (length.headerFrames == 0)
        return;
    const uint64_t expected = options.rate ? Rescale(length.headerFrames, outputRate, playRate) : length.headerFrames;
    const uint64_t slack = options.rate ? static_cast<uint64_t>(std::ceil(outputRate / playRate)) + 8 : 0;
    if (outputFrames + slack < expected)
        std::fprintf(stderr, "eqrender: %s: input ended early: %llu of %llu frames\n",
                     options.InputName().c_str(), static_cast<unsigned long long>(inputFrames),
                     static_cast<unsigned long long>(length.headerFrames));
}

// --preset: the stages and the pitch as the file sets them, as if given by
// their own options.
void ApplyPreset(RenderOptions &options) {
    StageSettings settings;
    std::string error;
    if (!ReadPresetFile(options.preset, settings, error))
        throw RenderFailure(error);
    options.equalizer = settings.on[StageEqualizer];
    for (int i = 0; i < BandCount; ++i)
        options.bandGains[i] = settings.bandGains[i];
    options.amplification = settings.amplification;
    options.eqMode = settings.equalizerMode;
    options.echo = settings.on[StageEcho];
    options.delayEcho = settings.on[StageDelayEcho];
    options.delayEchoMs = settings.adjustableEchoMs;
    options.delayEchoDecay = settings.adjustableEchoDecay;
    options.reverb = settings.on[StageReverb];
    options.reverbMs = settings.reverbMs;
    options.reverbDecay = settings.reverbDecay;
    options.autoGain = settings.on[StageAutoGain];
    if (settings.pitchHz != 0)
        options.rate = settings.pitchHz;
}

void RenderJournalFile(const RenderOptions &options) {
    Journal journal;
    std::string error;
    if (!Journal::Load(options.journal, journal, error))
        throw RenderFailure(error);
    std::unique_ptr<ProgressMeter> progress;
    JournalRenderControl control;
    control.blockFrames = options.blockFrames;
    control.type = options.outputType;
    control.quality = options.quality;
    uint64_t done = 0;
    if (ProgressMeter::Wanted())
        control.progress = [&](uint64_t framesDone, uint64_t total) {
            if (!progress)
                progress = std::make_unique<ProgressMeter>(total, BASS_OUTPUT_FREQ);
            progress->Update(framesDone);
            done = framesDone;
        };
    try {
        RenderJournal(journal, options.output, control);
    } catch (...) {
        if (progress)
            progress->Clear();
        throw;
    }
    if (progress)
        progress->Finish(done);
}

void Render(const RenderOptions &options) {
    // Declared before the channel, so that it outlives the stages' registration.
    StageSet stages;
    SetStageParameters(stages, options);
    // A module loops only when a duration bounds the render.
    SourceChannel source(options.input, options.seconds.has_value());
    HCHANNEL channel = source.Handle();
    uint32_t outputRate = source.Rate();
    if (options.rate) {
        if (!BASS_ChannelSetAttribute(channel, BASS_ATTRIB_FREQ, static_cast<float>(*options.rate)))
            throw RenderFailure("cannot set the rate " + std::to_string(*options.rate) + " Hz: " +
                                EngineErrorText(BASS_ErrorGetCode()));
        outputRate = DeviceRate;
    }
    const uint64_t skipped = options.start ? SeekToStart(channel, options) : 0;
    SwitchOnStages(stages, channel, options);

    const bool bounded = options.seconds.has_value();
    // The nearest frame, as for --start.
    const uint64_t limit =
        bounded ? static_cast<uint64_t>(std::llround(*options.seconds * outputRate)) : 0;
    const uint32_t block = options.blockFrames;

    if (bounded && source.IsModule()) // a looping module fills all of it
        PcmOutput::CheckLength(options.output, options.outputType, limit);
    InputLength length;
    if (!source.IsModule()) {
        length = ReadInputLength(options.input);
        // A stream whose length is known: refused now rather than after 4 GiB.
        PcmOutput::CheckLength(options.output, options.outputType,
                               EstimateOutputFrames(options, false, source.Rate(), outputRate));
    }
    PcmOutput output(options.output, options.outputType, options.quality, outputRate, block);
    RenderStats stats;
    ProgressMeter progress(ProgressMeter::Wanted() ? EstimateOutputFrames(options, source.IsModule(),
                                                                          source.Rate(), outputRate)
                                                   : 0,
                           outputRate);
    uint64_t done = 0;
    bool sourceEnded = false;
    try {
        for (;;) {
            uint32_t want = block;
            if (bounded) {
                if (done >= limit)
                    break;
                if (limit - done < want)
                    want = static_cast<uint32_t>(limit - done);
            }
            uint8_t *room = output.Reserve(want);
            uint32_t got = BASS_ChannelGetData(channel, room, want * 4);
            if (got == static_cast<uint32_t>(-1)) {
                int code = BASS_ErrorGetCode();
                if (code == BASS_ERROR_ENDED) {
                    sourceEnded = true;
                    break;
                }
                throw RenderFailure(options.InputName() +
                                    ": decoding failed: " + EngineErrorText(code));
            }
            if (got == 0) {
                sourceEnded = true;
                break;
            }
            if (got % 4 != 0 || got > want * 4)
                throw RenderFailure(options.InputName() + ": the engine delivered " +
                                    std::to_string(got) + " bytes for a request of " +
                                    std::to_string(want * 4));
            if (options.stats)
                stats.Add(room, got / 4);
            output.Commit(got / 4);
            done += got / 4;
            progress.Update(done);
        }
        // A pipe that broke off is no complete input.
        if (std::string why = source.ReadError(); !why.empty())
            throw RenderFailure(why);
        output.Finish();
    } catch (...) {
        progress.Clear();
        throw;
    }
    progress.Finish(done);
    if (sourceEnded && !source.IsModule())
        ReportShortInput(options, length, done, outputRate, source.Rate(), skipped);
    if (options.stats)
        stats.Print(options.WritesToStdout() ? stderr : stdout);
}

// The table of the filter that --eq, --amp and --eq-mode design.
void PrintResponse(const RenderOptions &options) {
    Equalizer bank;
    DesignEqualizer(bank, options);
    const bool accurate = options.eqMode == EqualizerMode::Accurate;
    if (!accurate && bank.CombinedFilterHeld()) {
        std::fputs("eqrender: this equalizer setting is unstable (its feedback would run away); "
                   "the table is the flat equalizer's, which stays in force\n",
                   stderr);
        std::printf("# unstable setting: filter held (the flat equalizer stays in force)\n");
    }
    std::printf("# hz\tdb\n");
    for (const ResponsePoint &p : accurate ? CascadeResponseTable(bank.Accurate.Published())
                                           : CombinedResponseTable(bank.PublishedCombined()))
        std::printf("%.3f\t%.4f\n", p.hz, p.db);
}

// What the command line asks that eqrender refuses before it reads or
// writes anything: one line, or "" when all is well.
std::string RefusalBeforeRendering(const RenderOptions &options) {
    if (options.WritesToStdout() && isatty(STDOUT_FILENO))
        return "stdout is a terminal: eqrender writes no audio data to it (redirect it, as in "
               "eqrender IN - > out.raw, or name an OUTPUT file)";
    if (options.ReadsStdin() && isatty(STDIN_FILENO))
        return "stdin is a terminal: INPUT - reads a stream piped in, as in sox in.aiff -t wav - | "
               "eqrender - out.flac";
    if (IsSameFile(options.input, options.output))
        return (options.WritesToStdout() ? std::string("stdout") : "OUTPUT " + options.output) +
               " is the same file as INPUT " + options.InputName() +
               ": the render would replace what it reads (write to another file)";
    return "";
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    ParsedCommandLine parsed = ParseRenderCommandLine(args);
    switch (parsed.outcome) {
    case ParsedCommandLine::Outcome::Help:
        std::fputs(RenderUsage().c_str(), stdout);
        return 0;
    case ParsedCommandLine::Outcome::Version:
        std::fputs(RenderVersion().c_str(), stdout);
        return 0;
    case ParsedCommandLine::Outcome::UsageError:
        std::fprintf(stderr, "eqrender: %s (see eqrender --help)\n", parsed.error.c_str());
        return ExitUsage;
    case ParsedCommandLine::Outcome::Render:
        break;
    }
    if (parsed.options.response) {
        PrintResponse(parsed.options);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : ExitRenderFailed;
    }
    if (std::string refusal = RefusalBeforeRendering(parsed.options); !refusal.empty()) {
        std::fprintf(stderr, "eqrender: %s\n", refusal.c_str());
        return ExitUsage;
    }
    try {
        if (!parsed.options.journal.empty()) {
            RenderJournalFile(parsed.options);
        } else {
            if (!parsed.options.preset.empty())
                ApplyPreset(parsed.options);
            Render(parsed.options);
        }
    } catch (const RenderFailure &failure) {
        std::fprintf(stderr, "eqrender: %s\n", failure.what());
        return ExitRenderFailed;
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "eqrender: %s\n", failure.what());
        return ExitRenderFailed;
    }
    return 0;
}
