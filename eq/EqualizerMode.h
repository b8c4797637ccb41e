// Which filter the equalizer stage runs: the one combined second-order
// filter of the filter bank (the default), or the accurate cascade of ten
// peaking sections. Named as the command lines and preset files write it.
#pragma once

#include <cstring>

enum class EqualizerMode { Combined, Accurate };

inline const char *EqualizerModeName(EqualizerMode mode) {
    return mode == EqualizerMode::Accurate ? "accurate" : "specified";
}

// "accurate" or "specified"; false (mode untouched) for anything else.
inline bool ParseEqualizerMode(const char *name, EqualizerMode &mode) {
    if (std::strcmp(name, "accurate") == 0)
        mode = EqualizerMode::Accurate;
    else if (std::strcmp(name, "specified") == 0)
        mode = EqualizerMode::Combined;
    else
        return false;
    return true;
}
