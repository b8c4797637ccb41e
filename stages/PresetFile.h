// The preset file: a StageSettings as a small JSON text that a person can
// read and edit, shared by the window ("Save settings as preset...", "Load
// preset...", eqplayer --preset) and eqrender --preset. docs/PRESETS.md
// describes it; in short:
//
//   {
//     "eqplayer-preset": 1,
//     "equalizer": {"on": true, "mode": "specified", "bands": [0, 2, 4, 0, 0, 0, 0, 0, -3, 0],
//                   "amplification": 0},
//     "echo": {"on": false},
//     "adjustable-echo": {"on": false, "delay-ms": 100, "decay": 0.5},
//     "reverb": {"on": true, "delay-ms": 240, "decay": 0.37},
//     "automatic-gain": {"on": false},
//     "pitch-hz": 0
//   }
//
// Every key is required (but the equalizer's "mode": "specified" when it is
// missing), numbers are written so that they read back to the
// same bits. A file that is not such a text, holds a value out of range or
// an unknown key, or has a version above PresetVersion is refused with one
// line; nothing is half-applied, since reading only fills a StageSettings.
#pragma once

#include <string>

#include "StageSettings.h"

constexpr int PresetVersion = 1;

// The text of a preset (ends with a newline).
std::string PresetText(const StageSettings &settings);

// Reads a preset's text. False, with one line in error (no file name, no
// newline), when it is refused; settings is then left as it was.
bool ParsePresetText(const std::string &text, StageSettings &settings, std::string &error);

// Reads the file at path. False with error "PATH: why" when it cannot be read
// or is refused.
bool ReadPresetFile(const std::string &path, StageSettings &settings, std::string &error);

// Writes the file at path (through a temporary file beside it, renamed onto
// it: a failed write leaves no file and no change). False with error
// "PATH: why".
bool WritePresetFile(const std::string &path, const StageSettings &settings, std::string &error);

// Where presets are kept by default: $XDG_CONFIG_HOME/eqplayer/presets, or
// ~/.config/eqplayer/presets when XDG_CONFIG_HOME is unset or not absolute.
// Not created here.
std::string DefaultPresetFolder();
