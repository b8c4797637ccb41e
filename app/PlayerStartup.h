// The program from start to end, inside an existing QApplication.
#pragma once

class QApplication;

// Readies the equalizer's filter bank, creates the main window (whose
// creation handler checks the engine and opens the device), shows it and
// runs the event loop until the window is closed or SIGTERM/SIGINT arrives.
// If the start-up ends the program, the window is never shown. Returns the
// exit status, which is 0 in every case.
int RunPlayer(QApplication &app);
