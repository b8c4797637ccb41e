// The program's command line: `eqplayer [OPTION]... [FILE]`. Read before the
// window system is touched, so that --help and --version work anywhere.
#pragma once

#include <string>

#include "EqualizerMode.h"

struct CommandLine {
    enum class Action {
        Run,     // start the player (with File when it is not empty)
        Help,    // print HelpText() to stdout, exit 0
        Version, // print VersionText() to stdout, exit 0
        Misuse,  // print Message (one line) to stderr, exit 2
    };
    Action Todo = Action::Run;
    std::string File;    // as given, in the system's encoding
    // --new-instance: a player of its own even when one already runs.
    bool NewInstance = false;
    // --eq-mode accurate|specified: the equalizer's mode at start-up.
    EqualizerMode EqMode = EqualizerMode::Combined;
    // --preset PRESET: the controls start as the preset sets them.
    std::string Preset;
    std::string Message; // for Misuse
};

CommandLine ParseCommandLine(int argc, const char *const *argv);

const char *HelpText();
const char *VersionText();

// Exit status of a command line the program refuses.
constexpr int MisuseExitStatus = 2;
