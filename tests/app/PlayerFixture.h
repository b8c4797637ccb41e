// A main window on the offscreen platform with the seams replaced: the file
// chooser returns NextFile, message boxes are recorded instead of shown, and
// the engine opens the device the test names (by default device 0, which
// runs the DSP chain at real-time pace without a sound server).
#pragma once

#include <QMessageBox>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "MainWindow.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace Transport {
inline void PrintTo(State state, std::ostream *out) {
    *out << (state == State::Playing ? "Playing" : state == State::Paused ? "Paused" : "Stopped");
}
} // namespace Transport

struct ShownMessage {
    QWidget *owner;
    QMessageBox::Icon icon;
    QString caption;
    QString text;
    bool mainWindowVisible;
};

class PlayerFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates a player and its window (and so runs FormCreate) on the given
    // device.
    void CreateWindow(int device = 0);
    // Chooses path in the file chooser and clicks "Open File".
    void OpenThroughDialog(const QString &path);
    QString TempPath(const QString &name) const;
    static void Wait(int ms);
    // Waits (at most ten seconds) until the channel has been heard to play
    // on by that many seconds of its sound: whatever it rendered when called
    // has been heard by then, however busy the machine. False on the bound.
    static bool HeardPlayOn(HCHANNEL chan, double seconds);

    std::unique_ptr<Player> Playback;
    std::unique_ptr<TForm1> Window;
    std::vector<ShownMessage> Messages;
    QTemporaryDir Dir;
    QString NextFile;
    int DialogRuns = 0;
};

// A fixture whose window is created on the silent device before each test.
class PlayerWindowTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        CreateWindow();
    }
};
