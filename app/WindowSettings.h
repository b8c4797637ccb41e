// Every control of the window that changes the sound, in the window's own
// terms: where each slider sits, which boxes are ticked, the pitch in Hz. A
// preset is read into one and written from one.
#pragma once

#include <array>

struct WindowSettings {
    // The band sliders, 31 Hz first: -14 (top, +14 dB) to 14 (bottom).
    std::array<int, 10> Bands{};
    // The amplification slider: -100 (top, x5) to 100 (bottom, x0.2).
    int Amplification = 0;

    bool Equalizer = false;
    bool Echo = false;
    bool AdjustableEcho = false;
    bool Reverb = false;
    bool AutoGain = false;

    // The effect sliders, 0 to 100: delay = position x 20 ms, decay =
    // position / 100. The program starts its stages at 100 ms and 0.5.
    int AdjustableEchoDelay = 5;
    int AdjustableEchoDecay = 50;
    int ReverbDelay = 5;
    int ReverbDecay = 50;

    // The rate the pitch slider chose, 100 to 100000 Hz; 0: every file plays
    // at its own rate.
    int PitchHz = 0;

    bool operator==(const WindowSettings &o) const {
        return Bands == o.Bands && Amplification == o.Amplification && Equalizer == o.Equalizer &&
               Echo == o.Echo && AdjustableEcho == o.AdjustableEcho && Reverb == o.Reverb &&
               AutoGain == o.AutoGain && AdjustableEchoDelay == o.AdjustableEchoDelay &&
               AdjustableEchoDecay == o.AdjustableEchoDecay && ReverbDelay == o.ReverbDelay &&
               ReverbDecay == o.ReverbDecay && PitchHz == o.PitchHz;
    }
    bool operator!=(const WindowSettings &o) const { return !(*this == o); }
};
