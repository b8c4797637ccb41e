// A file dropped on the window, and the keyboard: Ctrl+O, Ctrl+Q, Space and
// the media keys, Ctrl+0 and a double-click on the pitch slider; none of
// them takes a key that a focused slider or button uses.
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include "PlayerFixture.h"
#include "TestAudioFiles.h"

namespace {

class DropOnWindow : public PlayerWindowTest {
protected:
    // Drags urls over a control of the window and drops them there, as a
    // file manager does; returns whether the window took the drag.
    bool Drop(const QList<QUrl> &urls) {
        QMimeData data;
        data.setUrls(urls);
        QWidget *target = Window->Label25; // the drop lands on a control
        const QPoint at(5, 5);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        QApplication::processEvents(); // the file opens once the drop is over
        return drop.isAccepted();
    }
};

TEST_F(DropOnWindow, ALocalFileOpensAsOpenFileWouldAndOtherUrlsAreRefused) {
    const QString first = TempPath(QStringLiteral("first – Grüße.wav"));
    const QString second = TempPath("second.wav");
    ASSERT_TRUE(WriteToneWav(first, 2.0));
    ASSERT_TRUE(WriteToneWav(second, 2.0));

    // Several files: the first one opens (one file at a time).
    ASSERT_TRUE(Drop({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}));
    const HCHANNEL chan = Window->Playback().Channel();
    ASSERT_NE(chan, 0u);
    EXPECT_EQ(Window->Playback().Track().Path, first);
    EXPECT_EQ(BASS_ChannelIsActive(chan), BASS_ACTIVE_PLAYING);
    EXPECT_EQ(DialogRuns, 0);

    // Nothing that is not a local file is taken: the file plays on.
    EXPECT_FALSE(Drop({QUrl(QStringLiteral("https://example.org/song.mp3"))}));
    EXPECT_FALSE(Drop({}));
    EXPECT_EQ(Window->Playback().Channel(), chan);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(DropOnWindow, AFileThatCannotPlayGetsTheOpenFileBox) {
    const QString good = TempPath("good.wav");
    const QString junk = TempPath("junk.wav");
    ASSERT_TRUE(WriteToneWav(good, 2.0));
    ASSERT_TRUE(WriteTextFile(junk, "not audio\n"));
    // The code the engine gives for the module attempt on this file.
    ASSERT_EQ(BASS_MusicLoad(0, QFile::encodeName(junk).constData(), 0, 0, 0x204, 0), 0u);
    const int moduleCode = BASS_ErrorGetCode();
    ASSERT_TRUE(Drop({QUrl::fromLocalFile(good)}));
    const HCHANNEL old = Window->Playback().Channel();
    ASSERT_NE(old, 0u);

    // A listener that asks the engine about the new state, as the media
    // controls do, must not change the code that the box shows.
    int announced = 0;
    auto ask = [&] {
        ++announced;
        BASS_ChannelIsActive(Window->Playback().Channel());
    };
    QObject::connect(&Window->Playback(), &Player::TrackChanged, Window.get(), ask);
    QObject::connect(&Window->Playback(), &Player::PlaybackChanged, Window.get(), ask);
    ASSERT_TRUE(Drop({QUrl::fromLocalFile(junk)}));
    EXPECT_EQ(Window->Playback().Channel(), 0u);
    EXPECT_EQ(Window->Playback().Track().Number, 0);
    EXPECT_EQ(BASS_ChannelIsActive(old), BASS_ACTIVE_STOPPED) << "the old file was not freed";
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].text,
              QStringLiteral("Can't play the file\r\n(error code: %1)").arg(moduleCode));
    EXPECT_EQ(Messages[0].owner, Window.get());
    QApplication::processEvents();
    EXPECT_EQ(announced, 2) << "the listeners heard that no file is open";
}

class Keys : public PlayerWindowTest {
protected:
    void SetUp() override {
        PlayerWindowTest::SetUp();
        Window->show();
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    }

    // A key pressed while widget has the focus, delivered as the window
    // system would: shortcuts first, then the focused widget and its
    // parents.
    static void Press(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        widget->setFocus();
        // The text a keyboard would send along (none for the media keys).
        const QString text = key < 0x80 && !(mods & Qt::ControlModifier)
                                 ? QString(QChar(key)).toLower()
                                 : QString();
        QTest::sendKeyEvent(QTest::Click, widget, key, text, mods);
    }

    HCHANNEL OpenTone(const char *name, int rate = 44100) {
        const QString path = TempPath(name);
        EXPECT_TRUE(WriteToneWav(path, 30.0, 1000.0, 8000, 2, rate));
        OpenThroughDialog(path);
        return Window->Playback().Channel();
    }

    Transport::State State() const { return Window->Playback().PlaybackState(); }
};

TEST_F(Keys, CtrlOOpensTheChooserAndCtrlQCloses) {
    NextFile = TempPath("tone.wav");
    ASSERT_TRUE(WriteToneWav(NextFile, 2.0));
    Press(Window->ScrollBar3, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(DialogRuns, 1);
    EXPECT_NE(Window->Playback().Channel(), 0u);
    EXPECT_EQ(Window->ScrollBar3->value(), 0);

    Press(Window->ScrollBar3, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(Window->isVisible());
    EXPECT_TRUE(Messages.empty());
}

TEST_F(Keys, SpaceAndThePlayPauseKeyPauseAndResume) {
    ASSERT_NE(OpenTone("tone.wav"), 0u);
    ASSERT_EQ(State(), Transport::State::Playing);

    // On a focused slider, Space is the window's; so is the media key.
    const struct {
        const char *name;
        QWidget *focus;
        Qt::Key key;
    } presses[] = {
        {"Space on a band slider", Window->ScrollBar5, Qt::Key_Space},
        {"Space on the pitch slider", Window->ScrollBar12, Qt::Key_Space},
        {"Play/Pause key on a button", Window->CheckBox2, Qt::Key_MediaPlay},
        {"Play/Pause key (toggle)", Window->ScrollBar1, Qt::Key_MediaTogglePlayPause},
    };
    for (const auto &p : presses) {
        SCOPED_TRACE(p.name);
        Press(p.focus, p.key);
        EXPECT_EQ(State(), Transport::State::Paused);
        Press(p.focus, p.key);
        EXPECT_EQ(State(), Transport::State::Playing);
    }
    EXPECT_FALSE(Window->CheckBox2->isChecked());
    EXPECT_EQ(DialogRuns, 1);
}

TEST_F(Keys, AFocusedButtonOrCheckBoxKeepsItsSpace) {
    ASSERT_NE(OpenTone("tone.wav"), 0u);
    Press(Window->CheckBox3, Qt::Key_Space);
    EXPECT_TRUE(Window->CheckBox3->isChecked());
    EXPECT_EQ(State(), Transport::State::Playing);

    // A mouse click on "Open File" leaves the focus on the slider, so Space
    // afterwards pauses rather than opening the chooser again.
    Window->ScrollBar7->setFocus();
    NextFile = QString(); // the chooser is cancelled
    QTest::mouseClick(Window->Button3, Qt::LeftButton);
    EXPECT_EQ(DialogRuns, 2);
    EXPECT_EQ(QApplication::focusWidget(), Window->ScrollBar7);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(DialogRuns, 2);
    EXPECT_EQ(State(), Transport::State::Paused);
}

TEST_F(Keys, AFocusedSliderKeepsItsKeys) {
    QScrollBar *bar = Window->ScrollBar13; // horizontal, 0 to 100
    bar->setValue(50);
    const struct {
        Qt::Key key;
        int value;
    } moves[] = {
        {Qt::Key_Right, 51}, {Qt::Key_Left, 50}, {Qt::Key_PageUp, 51},
        {Qt::Key_PageDown, 50}, {Qt::Key_Up, 51}, {Qt::Key_Down, 50},
        {Qt::Key_Home, 0}, {Qt::Key_End, 100},
    };
    for (const auto &m : moves) {
        SCOPED_TRACE(QKeySequence(m.key).toString().toStdString());
        Press(bar, m.key);
        EXPECT_EQ(bar->value(), m.value);
    }
    EXPECT_EQ(Window->Label29->text(), "2000 msecs");
}

TEST_F(Keys, CtrlZeroAndADoubleClickPutThePitchBackToTheFilesOwnRate) {
    ASSERT_NE(OpenTone("slow.wav", 22050), 0u);
    QScrollBar *pitch = Window->ScrollBar12;
    const struct {
        const char *name;
        std::function<void()> reset;
    } resets[] = {
        {"Ctrl+0 on the pitch slider", [&] { Press(pitch, Qt::Key_0, Qt::ControlModifier); }},
        {"Ctrl+0 on a band slider",
         [&] { Press(Window->ScrollBar2, Qt::Key_0, Qt::ControlModifier); }},
        {"double-click on the arrow", [&] { QTest::mouseDClick(pitch, Qt::LeftButton, {}, {8, 4}); }},
        {"double-click on the track",
         [&] { QTest::mouseDClick(pitch, Qt::LeftButton, {}, {8, 60}); }},
    };
    for (const auto &r : resets) {
        SCOPED_TRACE(r.name);
        pitch->setValue(101); // one click from the top: 99999 Hz
        ASSERT_EQ(Window->Label26->text(), "99999");
        r.reset();
        EXPECT_EQ(pitch->value(), 100100 - 22050);
        EXPECT_EQ(Window->Label26->text(), "22050");
    }
    EXPECT_EQ(Window->ScrollBar2->value(), 0);

    // With no file open, the pitch goes back to the output rate.
    Window.reset();
    CreateWindow();
    Window->ScrollBar12->setValue(5000);
    Window->ResetPitch();
    EXPECT_EQ(Window->Label26->text(), "44100");
}

} // namespace
