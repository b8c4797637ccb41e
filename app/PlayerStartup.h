// The program from start to end, inside an existing QApplication.
#pragma once

#include <QString>

#include "EqualizerMode.h"

class QApplication;

// With a file, when a player already runs on the session bus (and
// newInstance is false), hands the file over to it and returns 0. Otherwise
// readies the equalizer's filter bank, creates the player and the main window
// (whose creation handler checks the engine and opens the device), puts it on
// the session bus for the desktop's media controls and for files from later
// launches when there is one, shows it and runs the event loop until the
// window is closed or SIGTERM/SIGINT arrives. With a file, the shown window
// opens it as "Open File" would. The window's equalizer starts in eqMode. With
// a preset the file is never handed over (the launch plays it itself when
// another player runs), and the shown window loads the preset as "Load
// preset..." would, before the file opens; a preset it refuses gets its error
// box and the player starts as without one. If the start-up ends the program,
// the window is never shown. Returns the exit status, which is 0 in every case.
int RunPlayer(QApplication &app, const QString &file = QString(), bool newInstance = false,
              EqualizerMode eqMode = EqualizerMode::Combined, const QString &preset = QString());
