/*
 * Works on StageSettings: equality (decays compared bit for bit), a range check that stops at the
 * first bad value, and ApplyParameters, which copies the values into a StageSet. ApplyParameters
 * writes the effects' atomics, designs the equalizer twice (flat first, then the requested bands)
 * and sets its mode. Keys maps each StageId to its name in presets and journals, in both
 * directions.
 */
#include "StageSettings.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "EqualizerSettings.h"

namespace {

// Indexed by StageId, so its order follows the enum.
constexpr const char *Keys[StageCount] = {"equalizer", "echo", "adjustable-echo", "reverb",
                                          "automatic-gain"};

// Compares the bytes rather than using ==. So a NaN equals a NaN with the same bits, and 0.0 and
// -0.0 count as different.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// %.17g gives enough digits to read back the same double, so a decay of 1.5 prints as "1.5" and
// 0.1 as "0.10000000000000001".
std::string Number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

} // namespace

bool StageSettings::operator==(const StageSettings &o) const {
    return on == o.on && bandGains == o.bandGains && amplification == o.amplification &&
           equalizerMode == o.equalizerMode && adjustableEchoMs == o.adjustableEchoMs &&
           SameBits(adjustableEchoDecay, o.adjustableEchoDecay) && reverbMs == o.reverbMs &&
           SameBits(reverbDecay, o.reverbDecay) && pitchHz == o.pitchHz;
}

StageSettings StartSettings() { return StageSettings{}; }

std::string SettingsProblem(const StageSettings &s) {
    // The checks run in a fixed order and the first failure is returned. For example, with
    // bandGains[2] = 20 the result is "equalizer band 3 gain 20 is not within -14 .. 14", because
    // the band number is i + 1.
    for (int i = 0; i < BandCount; ++i)
        if (s.bandGains[i] < -StageSettings::MaxBandGain ||
            s.bandGains[i] > StageSettings::MaxBandGain)
            return "equalizer band " + std::to_string(i + 1) + " gain " +
                   std::to_string(s.bandGains[i]) + " is not within -14 .. 14";
    if (s.amplification < -StageSettings::MaxAmplification ||
        s.amplification > StageSettings::MaxAmplification)
        return "equalizer amplification " + std::to_string(s.amplification) +
               " is not within -100 .. 100";
    struct Delay {
        const char *name;
        int32_t ms;
        double decay;
    };
    const Delay delays[] = {{"adjustable-echo", s.adjustableEchoMs, s.adjustableEchoDecay},
                            {"reverb", s.reverbMs, s.reverbDecay}};
    for (const Delay &d : delays) {
        if (d.ms < 0 || d.ms > StageSettings::MaxDelayMs)
            return std::string(d.name) + " delay " + std::to_string(d.ms) +
                   " ms is not within 0 .. 2000";
        // Written as a negated in-range test so that a NaN decay, which fails both comparisons, is
        // reported as well.
        if (!(d.decay >= 0.0 && d.decay <= 1.0))
            return std::string(d.name) + " decay " + Number(d.decay) + " is not within 0 .. 1";
    }
    // 0 is accepted outside 100 .. 100000, because it means the file's own rate.
    if (s.pitchHz != 0 &&
        (s.pitchHz < StageSettings::MinPitchHz || s.pitchHz > StageSettings::MaxPitchHz))
        return "pitch " + std::to_string(s.pitchHz) +
               " Hz is neither 0 (the file's own rate) nor within 100 .. 100000";
    return std::string();
}

void ApplyParameters(const StageSettings &settings, StageSet &stages) {
    stages.delayEcho.EchoDelayMs.store(settings.adjustableEchoMs);
    stages.delayEcho.EchoDecay.store(settings.adjustableEchoDecay);
    stages.reverb.ReverbDelayMs.store(settings.reverbMs);
    stages.reverb.ReverbDecay.store(settings.reverbDecay);
    // A slider's position is the negated value it shows.
    int32_t positions[BandCount];
    // A gain of 6 becomes position -6. The amplification is negated the same way in the second
    // call.
    for (int i = 0; i < BandCount; ++i)
        positions[i] = -settings.bandGains[i];
    // The all-zero positions with amplification 0 are the flat design. Applying it first means a
    // requested design that is not taken leaves the flat filter in place, not whatever was there
    // before.
    const int32_t centred[BandCount] = {};
    ApplyEqualizerSliders(stages.equalizer, centred, 0, StageSettings::MaxAmplification);
    ApplyEqualizerSliders(stages.equalizer, positions, -settings.amplification,
                          StageSettings::MaxAmplification);
    stages.equalizer.SetMode(settings.equalizerMode);
}

// Any id outside 0 .. StageCount - 1, StageCount included, gives "" and does not index past Keys.
const char *StageKey(StageId stage) { return stage >= 0 && stage < StageCount ? Keys[stage] : ""; }

// Exact, case-sensitive match, so "Reverb" or "adjustable echo" gives StageCount.
StageId StageOfKey(const std::string &key) {
    for (int i = 0; i < StageCount; ++i)
        if (key == Keys[i])
            return static_cast<StageId>(i);
    return StageCount;
}
