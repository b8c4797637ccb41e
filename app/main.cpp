// eqplayer: a desktop audio player with a live equalizer and effects.
#include <QApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>

#include "CommandLine.h"
#include "PlayerStartup.h"

namespace {

bool HasDisplay() {
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char *value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv) {
    const CommandLine line = ParseCommandLine(argc, argv);
    switch (line.Todo) {
    case CommandLine::Action::Help:
        std::fputs(HelpText(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::fputs(VersionText(), stdout);
        return 0;
    case CommandLine::Action::Misuse:
        std::fprintf(stderr, "%s\n", line.Message.c_str());
        return MisuseExitStatus;
    case CommandLine::Action::Run:
        break;
    }

    if (!HasDisplay()) {
        std::fputs("eqplayer needs a graphical display (DISPLAY or WAYLAND_DISPLAY is not set).\n",
                   stderr);
        return 1;
    }
    // The toolkit sees no argument of ours: a file name that starts with '-'
    // (after "--") is never taken for one of its options.
    static int qtArgc = 1;
    static char *qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    return RunPlayer(app, QFile::decodeName(line.File.c_str()), line.NewInstance, line.EqMode,
                     QFile::decodeName(line.Preset.c_str()));
}
