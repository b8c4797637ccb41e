// Everything a user sets that shapes the sound: each stage's switch and
// parameters, and the pitch. One value type for the window's presets,
// eqrender's --preset, and the settings a listening journal starts from.
//
// The values are those the window's controls show (not the sliders' raw
// positions): a band's gain as its label shows it (the negated slider
// position), the amplification likewise, delays in milliseconds, decays as
// factors, the pitch in Hz. The window's sliders reach a subset of them
// (delays in steps of 20 ms, decays in steps of 0.01); eqrender takes any
// value in range. Written and read as a preset by PresetFile.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "EQFilters.h"
#include "EqualizerMode.h"
#include "StageSet.h"

struct StageSettings {
    // The ranges of the window's controls.
    static constexpr int32_t MaxBandGain = 14;       // -14 .. 14
    static constexpr int32_t MaxAmplification = 100; // -100 .. 100
    static constexpr int32_t MaxDelayMs = 2000;      // 0 .. 2000
    static constexpr int32_t MinPitchHz = 100;       // pitch 0, or 100 .. 100000
    static constexpr int32_t MaxPitchHz = 100000;

    // The check boxes, by StageId.
    std::array<bool, StageCount> on{};

    // The equalizer: the ten bands (31 Hz first) and the amplification, as
    // their labels show them.
    std::array<int32_t, BandCount> bandGains{};
    int32_t amplification = 0;
    // Which filter it runs (the context menu's two equalizer items).
    EqualizerMode equalizerMode = EqualizerMode::Combined;

    // The adjustable echo ("Echo mine") and the reverb.
    int32_t adjustableEchoMs = 100;
    double adjustableEchoDecay = 0.5;
    int32_t reverbMs = 100;
    double reverbDecay = 0.5;

    // The playback rate in Hz; 0: each file plays at its own rate.
    int32_t pitchHz = 0;

    bool operator==(const StageSettings &other) const;
    bool operator!=(const StageSettings &other) const { return !(*this == other); }
};

// The window at program start: every box off, every slider centred, the
// effects' start values (100 ms, 0.5), the file's own rate.
StageSettings StartSettings();

// Empty when every value is in range; otherwise one line naming the first
// value that is not ("reverb decay 1.5 is not within 0 .. 1").
std::string SettingsProblem(const StageSettings &settings);

// Sets the set's parameters as the window's handlers set them: the effects'
// atomics, the equalizer's mode, and the equalizer (both its filters)
// designed from the band gains and amplification after the centred design (as eqrender does, so an unstable setting leaves
// the flat filter in force). Switches nothing: whoever owns the channel
// switches the stages that settings.on asks for. Window thread (or the
// render's own thread), while none of the set's stages runs or at any time
// for the atomics.
void ApplyParameters(const StageSettings &settings, StageSet &stages);

// The name a stage has in presets and journals: "equalizer", "echo",
// "adjustable-echo", "reverb", "automatic-gain".
const char *StageKey(StageId stage);
// The stage of a name, StageCount when there is none.
StageId StageOfKey(const std::string &key);
