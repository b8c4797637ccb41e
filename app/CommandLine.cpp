/*
 * Turns argv into a CommandLine. Options before a lone "--" are matched one at a time, and the
 * first other argument becomes File. A second file, an unknown option or a bad option value ends
 * parsing with a Misuse result that carries a one-line message. Help and version return at once
 * with a fresh CommandLine, so options read before them are dropped. HelpText and VersionText
 * supply the fixed texts for those two actions.
 */
#include "CommandLine.h"

#include <cstring>

#ifndef EQPLAYER_VERSION
// Used when the build defines no version, so VersionText still gives a whole line, "eqplayer
// unknown".
#define EQPLAYER_VERSION "unknown"
#endif

namespace {

// Builds a Misuse result with only the message set; every other field keeps its default.
CommandLine Misuse(std::string message) {
    CommandLine line;
    line.Todo = CommandLine::Action::Misuse;
    line.Message = std::move(message);
    return line;
}

} // namespace

CommandLine ParseCommandLine(int argc, const char *const *argv) {
    CommandLine line;
    bool optionsEnded = false;
    bool haveFile = false;
    // Starts at 1 because argv[0] is the program's name.
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // A lone "-" is not an option and is taken as the file, and after "--" every argument is a
        // file.
        if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
            if (std::strcmp(arg, "--") == 0) {
                optionsEnded = true;
                continue;
            }
            // Help and version win over everything else on the line.
            CommandLine answer;
            if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
                answer.Todo = CommandLine::Action::Help;
                return answer;
            }
            if (std::strcmp(arg, "-V") == 0 || std::strcmp(arg, "--version") == 0) {
                answer.Todo = CommandLine::Action::Version;
                return answer;
            }
            if (std::strcmp(arg, "--new-instance") == 0) {
                line.NewInstance = true;
                continue;
            }
            // The next argument is taken as the preset whatever it starts with, so "--preset
            // --help" names a preset file called "--help" and does not print the help.
            if (std::strcmp(arg, "--preset") == 0) {
                if (i + 1 == argc)
                    return Misuse("eqplayer: --preset needs a preset file (eqplayer --help shows "
                                  "the usage)");
                line.Preset = argv[++i];
                continue;
            }
            // Accepts both "--eq-mode MODE" and "--eq-mode=MODE". arg[9] is the character after
            // the nine letters of "--eq-mode": '=' in the joined form and '\0' in the separate
            // one, which then consumes the next argument.
            if (std::strcmp(arg, "--eq-mode") == 0 || std::strncmp(arg, "--eq-mode=", 10) == 0) {
                const char *value = arg[9] == '=' ? arg + 10 : (i + 1 < argc ? argv[++i] : nullptr);
                // With no value left the message quotes nothing; otherwise it quotes what was
                // given, e.g. "--eq-mode=fast" adds ", not 'fast'".
                if (value == nullptr || !ParseEqualizerMode(value, line.EqMode))
                    return Misuse(std::string("eqplayer: --eq-mode needs accurate or specified") +
                                  (value != nullptr ? std::string(", not '") + value + "'" : "") +
                                  " (eqplayer --help lists the options)");
                continue;
            }
            return Misuse(std::string("eqplayer: unknown option '") + arg +
                          "' (eqplayer --help lists the options)");
        }
        // Only one file is taken: "eqplayer a.mp3 b.mp3" fails on b.mp3, whatever options came
        // before it.
        if (haveFile)
            return Misuse(std::string("eqplayer: one file at a time ('") + arg +
                          "' is one too many; eqplayer --help shows the usage)");
        line.File = arg;
        haveFile = true;
    }
    return line;
}

const char *HelpText() {
    return "Usage: eqplayer [OPTION]... [FILE]\n"
           "A desktop audio player with a live ten-band equalizer and effects.\n"
           "With FILE, the player opens it at start-up as Open File would. If a player\n"
           "already runs on the desktop's session bus, FILE goes to that one instead (it\n"
           "opens it as Open File would) and this command ends at once.\n"
           "\n"
           "  --preset PRESET  start with the sliders and boxes as PRESET sets them (a file\n"
           "                   saved with Ctrl+S, as eqrender --preset reads it); FILE is\n"
           "                   then played here, never handed to a running player\n"
           "  --new-instance   start a player of its own, even when one already runs\n"
           "  --eq-mode MODE   the equalizer's filter: specified (the default: one combined\n"
           "                   filter) or accurate (ten bands that meet their sliders'\n"
           "                   gains; also on the window's context menu)\n"
           "  -h, --help       print this help and exit\n"
           "  -V, --version    print the version and exit\n"
           "  --               the next argument is the file, even if it starts with '-'\n"
           "\n"
           "Shortcuts in the window, also on its context menu (right click on the window):\n"
           "  Ctrl+O              open a file\n"
           "  Space, Play/Pause   pause and resume\n"
           "  Ctrl+0              pitch back to the file's own rate (or double-click the\n"
           "                      pitch slider)\n"
           "  Ctrl+E              render what you heard into a file (WAV, FLAC, Ogg, Opus\n"
           "                      or MP3, by the name's ending)\n"
           "  Ctrl+Shift+S        save the journal of what you heard (eqrender --journal)\n"
           "  Ctrl+S              save the settings as a preset\n"
           "  Ctrl+L              load a preset\n"
           "  F1                  list the keyboard shortcuts\n"
           "  Ctrl+Q              quit\n"
           "Presets are kept in $XDG_CONFIG_HOME/eqplayer/presets (~/.config/eqplayer/presets)\n"
           "unless saved elsewhere.\n"
           "A file dropped on the window is opened. The player answers to media keys and\n"
           "desktop sound menus through MPRIS (org.mpris.MediaPlayer2.eqplayer).\n"
           "\n"
           "Exit status: 0, or 2 when the command line is not understood.\n";
}

// The literals are joined at compile time, so the text needs no building at run time.
const char *VersionText() { return "eqplayer " EQPLAYER_VERSION "\n"; }
