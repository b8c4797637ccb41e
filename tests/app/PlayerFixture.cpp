/*
 * Replaces the window's outside dependencies for each test: the file chooser counts its runs in
 * DialogRuns and returns NextFile, message boxes are appended to Messages, and engine start-up
 * opens ChosenDevice. SetUp resets ChosenDevice to 0 and CreateWindow sets it before building a
 * fresh player and window, so the window uses the device the test named.
 */
#include "PlayerFixture.h"

#include <QPushButton>
#include <QTest>

#include "PlayerSeams.h"

namespace {

int ChosenDevice = 0;

// The device the caller asks for is ignored and ChosenDevice is opened instead; rate, flags,
// window and clsid pass through unchanged.
int InitChosenDevice(int, uint32_t freq, uint32_t flags, void *win, const void *clsid) {
    return BASS_Init(ChosenDevice, freq, flags, win, clsid);
}

} // namespace

void PlayerFixture::SetUp() {
    ASSERT_TRUE(Dir.isValid());
    ChooseFileToOpen = [this](QFileDialog &) {
        ++DialogRuns;
        return NextFile;
    };
    ShowMessage = [this](QWidget *owner, QMessageBox::Icon icon, const QString &caption,
                         const QString &text) {
        // The last field is false while no Form1 exists, so a box recorded during construction
        // reads as shown without a visible window.
        Messages.push_back({owner, icon, caption, text, Form1 != nullptr && Form1->isVisible()});
    };
    ChosenDevice = 0;
    EngineInit = InitChosenDevice;
}

void PlayerFixture::TearDown() {
    // The window holds a reference to *Playback, so it must be destroyed before the player; only
    // then are the seams restored.
    Window.reset();
    Playback.reset();
    RestoreDefaultSeams();
}

void PlayerFixture::CreateWindow(int device) {
    ChosenDevice = device;
    Window.reset(); // the old window goes before its player
    Playback = std::make_unique<Player>();
    Window = std::make_unique<TForm1>(*Playback);
}

void PlayerFixture::OpenThroughDialog(const QString &path) {
    NextFile = path;
    // The click runs ChooseFileToOpen, which counts the run and returns NextFile.
    Window->Button3->click();
}

QString PlayerFixture::TempPath(const QString &name) const { return Dir.filePath(name); }

void PlayerFixture::Wait(int ms) { QTest::qWait(ms); }

bool PlayerFixture::HeardPlayOn(HCHANNEL chan, double seconds) {
    const auto heard = [chan] {
        return BASS_ChannelBytes2Seconds(chan, BASS_ChannelGetPosition(chan, BASS_POS_BYTE));
    };
    // Measured from the moment of the call, so anything rendered before it does not count toward
    // seconds.
    const double from = heard();
    return QTest::qWaitFor([&] { return heard() - from >= seconds; }, 10000);
}
