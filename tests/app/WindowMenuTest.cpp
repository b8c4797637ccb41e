// The window's context menu and its shortcuts, the tooltips, and a render on
// its own thread behind the progress dialog: Cancel and failures leave no
// file, and the file being played plays on.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

#include "CommandLine.h"
#include "Journal.h"
#include "PlayerFixture.h"
#include "PlayerSeams.h"
#include "TestAudioFiles.h"

namespace {

class WindowMenu : public PlayerWindowTest {
protected:
    void TearDown() override {
        PlayerWindowTest::TearDown();
        qunsetenv("XDG_CONFIG_HOME");
    }

    void SetUp() override {
        PlayerWindowTest::SetUp();
        // Presets go to a configuration folder of the test's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.path()));
        ChoosePath = [this](QWidget *, const PathChoice &choice) {
            Choices.push_back(choice);
            return NextPath;
        };
        Window->show();
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    }

    // A right click, as the window system delivers it, on widget.
    static void RightClick(QWidget *widget) {
        const QPoint at(2, 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &event);
    }

    // After a dialog, the window is made the active one again (the offscreen
    // platform has no window manager to do it).
    void Reactivate() {
        Window->activateWindow();
        QTRY_VERIFY(Window->isActiveWindow());
    }

    static void Press(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers mods) {
        widget->setFocus();
        QTest::sendKeyEvent(QTest::Click, widget, key, QString(), mods);
    }

    std::vector<PathChoice> Choices;
    QString NextPath;
};

TEST_F(WindowMenu, ARightClickListsTheActionsWithTheirShortcuts) {
    // On the background and on a label; a slider keeps its own menu.
    for (QWidget *target :
         {static_cast<QWidget *>(Window.get()), static_cast<QWidget *>(Window->Label25)}) {
        RightClick(target);
        ASSERT_TRUE(Window->ContextMenu()->isVisible());
        Window->ContextMenu()->hide();
    }

    const std::vector<std::pair<QString, QString>> expected = {
        {"Open File...", "Ctrl+O"},
        {"Pause/Play", "Space"},
        {"Pitch back to the file's own rate", "Ctrl+0"},
        {"Render what you heard...", "Ctrl+E"},
        {"Save journal...", "Ctrl+Shift+S"},
        {"Save settings as preset...", "Ctrl+S"},
        {"Load preset...", "Ctrl+L"},
        {"Equalizer: as specified", ""},
        {"Equalizer: ten accurate bands", ""},
        {"Keyboard shortcuts", "F1"},
        {"Quit", "Ctrl+Q"},
    };
    std::vector<std::pair<QString, QString>> shown;
    for (const QAction *action : Window->ContextMenu()->actions())
        if (!action->isSeparator())
            shown.emplace_back(action->text().section('\t', 0, 0), ShownKeys(*action));
    EXPECT_EQ(shown, expected);

    // The help lists every key, and the box of shortcuts does too.
    Press(Window->ScrollBar3, Qt::Key_F1, Qt::NoModifier);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].caption, "Keyboard shortcuts");
    for (const auto &[text, keys] : expected) {
        if (keys.isEmpty())
            continue;
        SCOPED_TRACE(text.toStdString());
        const QRegularExpression helpLine("^  " + QRegularExpression::escape(keys) + "[ ,]",
                                          QRegularExpression::MultilineOption);
        EXPECT_TRUE(QString::fromUtf8(HelpText()).contains(helpLine)) << "help";
        EXPECT_TRUE(Messages[0].text.contains("<b>" + keys + "</b>"));
    }
}

TEST_F(WindowMenu, EachShortcutRunsItsItemWhereverTheFocusIs) {
    const QString nothingHeard = QStringLiteral("Nothing has been heard yet: open a file first");
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char *chooser; // the caption of the chooser it opens, or
        QString box;         // the box it shows instead
    } keys[] = {
        {Qt::Key_S, Qt::ControlModifier, "Save settings as preset", {}},
        {Qt::Key_L, Qt::ControlModifier, "Load preset", {}},
        {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, nullptr, nothingHeard},
        {Qt::Key_E, Qt::ControlModifier, nullptr, nothingHeard},
    };
    for (const auto &k : keys) {
        SCOPED_TRACE(QKeySequence(k.key | k.mods).toString().toStdString());
        Choices.clear();
        Messages.clear();
        Press(Window->ScrollBar7, k.key, k.mods);
        ASSERT_EQ(Choices.size(), k.chooser != nullptr ? 1u : 0u);
        if (k.chooser != nullptr) {
            EXPECT_EQ(Choices[0].Caption, k.chooser);
        }
        ASSERT_EQ(Messages.size(), k.box.isEmpty() ? 0u : 1u);
        if (!k.box.isEmpty()) {
            EXPECT_EQ(Messages[0].text, k.box);
        }
    }
    // Presets are kept in the configuration folder.
    Choices.clear();
    Press(Window->CheckBox2, Qt::Key_L, Qt::ControlModifier);
    ASSERT_EQ(Choices.size(), 1u);
    EXPECT_EQ(Choices[0].Folder, TForm1::PresetFolder());
    EXPECT_EQ(TForm1::PresetFolder(), Dir.filePath("eqplayer/presets"));
    EXPECT_EQ(Window->ScrollBar7->value(), 0);
    EXPECT_FALSE(Window->CheckBox2->isChecked());
}

TEST_F(WindowMenu, EveryControlSaysWhatItDoes) {
    // The form's own controls, not those of its dialogs.
    for (QWidget *control : Window->findChildren<QWidget *>()) {
        if (control->window() != Window.get())
            continue;
        if (qobject_cast<QScrollBar *>(control) || qobject_cast<QAbstractButton *>(control)) {
            SCOPED_TRACE(control->objectName().toStdString());
            EXPECT_FALSE(control->toolTip().isEmpty());
        }
    }
    EXPECT_TRUE(
        Window->PitchSlider()->toolTip().contains("double-click or Ctrl+0: the file's own rate"));
    EXPECT_TRUE(Window->OpenButton()->toolTip().contains("Ctrl+O"));
    EXPECT_TRUE(Window->ScrollBar1->toolTip().contains("31 Hz"));
}

// A render that writes into its file straight away and then waits for
// Cancel, or fails when told to: the worst case for what is left behind.
struct FakeRender {
    std::atomic<bool> started{false};
    bool fail = false;

    RenderJob Job() {
        return [this](const QString &path, RenderControl &control) {
            QFile out(path);
            out.open(QIODevice::WriteOnly);
            out.write("RIFF half a file");
            out.flush();
            control.FramesTotal = 1000;
            control.FramesDone = 10;
            started = true;
            if (fail)
                return RenderResult{RenderResult::Outcome::Failed, QStringLiteral("disk full")};
            while (!control.CancelRequested)
                QThread::yieldCurrentThread();
            return RenderResult{RenderResult::Outcome::Cancelled, QString()};
        };
    }
};

TEST_F(WindowMenu, ACancelledOrFailedRenderLeavesNoFileAndPlaybackGoesOn) {
    const QString song = TempPath("song.wav");
    ASSERT_TRUE(WriteToneWav(song, 30.0));
    OpenThroughDialog(song);
    ASSERT_EQ(Window->Playback().PlaybackState(), Transport::State::Playing);

    const struct {
        const char *name;
        bool fail;
        bool existedBefore;
        int boxes;
    } cases[] = {
        {"cancelled", false, false, 0},
        {"failed", true, false, 1},
        {"failed over an existing file", true, true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Messages.clear();
        const QString out = TempPath(QStringLiteral("%1.flac").arg(c.name));
        if (c.existedBefore) {
            ASSERT_TRUE(WriteTextFile(out, "the old file"));
        }
        FakeRender render;
        render.fail = c.fail;
        ASSERT_TRUE(Window->StartRender(out, render.Job()));
        RenderInBackground *running = Window->ActiveRender();
        ASSERT_NE(running, nullptr);
        QSignalSpy ended(running, &RenderInBackground::Ended);
        EXPECT_FALSE(Window->StartRender(out, render.Job())) << "one at a time";
        QTRY_VERIFY(render.started);
        if (!c.fail) {
            ASSERT_TRUE(running->Dialog()->isVisible());
            QPushButton *cancel = running->Dialog()->findChild<QPushButton *>();
            ASSERT_NE(cancel, nullptr);
            cancel->click();
        }
        ASSERT_TRUE(ended.count() > 0 || ended.wait(10000));
        EXPECT_EQ(QFile::exists(out), c.existedBefore);
        EXPECT_EQ(static_cast<int>(Messages.size()), c.boxes);
        if (c.boxes > 0) {
            EXPECT_EQ(Messages[0].text, QStringLiteral("Can't render into %1:\r\ndisk full")
                                            .arg(QFileInfo(out).fileName()));
        }
        QTRY_COMPARE(Window->ActiveRender(), nullptr);
        EXPECT_EQ(Window->Playback().PlaybackState(), Transport::State::Playing);
    }
}

TEST_F(WindowMenu, ClosingTheWindowStopsARunningRender) {
    const QString out = TempPath("left.wav");
    FakeRender render;
    ASSERT_TRUE(Window->StartRender(out, render.Job()));
    QTRY_VERIFY(render.started);
    Window.reset(); // cancels and waits for the render's thread
    EXPECT_FALSE(QFile::exists(out));
}

// What was heard on the (silent) device, rendered and saved through the
// menu: the render is a WAV, FLAC, Ogg, Opus or MP3 file by the name's ending,
// the journal one eqrender reads;
// once the file played has changed, the render is refused with one box and
// writes nothing.
TEST_F(WindowMenu, WhatWasHeardIsRenderedAndSavedAndAChangedFileIsRefused) {
    const QString song = TempPath("song.wav");
    ASSERT_TRUE(WriteToneWav(song, 2.0));
    OpenThroughDialog(song);
    ASSERT_NE(Window->Playback().Channel(), 0u);
    QTRY_VERIFY(Window->Playback().PositionMicros() > 300000);

    // The type follows the name's ending.
    const struct {
        const char *name;
        QByteArray start; // of the file
    } outputs[] = {
        {"heard.wav", "RIFF"},  {"heard.flac", "fLaC"}, {"heard.ogg", "OggS"},
        {"heard.opus", "OggS"}, {"heard.mp3", "\xff"},
    };
    for (const auto &o : outputs) {
        SCOPED_TRACE(o.name);
        Reactivate();
        Choices.clear();
        NextPath = TempPath(o.name);
        Press(Window->ScrollBar7, Qt::Key_E, Qt::ControlModifier);
        ASSERT_EQ(Choices.size(), 1u);
        EXPECT_EQ(Choices[0].Folder, TempPath("song (heard).flac"));
        ASSERT_NE(Window->ActiveRender(), nullptr);
        QSignalSpy ended(Window->ActiveRender(), &RenderInBackground::Ended);
        ASSERT_TRUE(ended.wait(30000));
        ASSERT_TRUE(Messages.empty()) << Messages[0].text.toStdString();
        QFile heard(NextPath);
        ASSERT_TRUE(heard.open(QIODevice::ReadOnly));
        EXPECT_TRUE(heard.read(o.start.size()) == o.start);
        EXPECT_GT(heard.size(), 1000);
    }

    Reactivate();
    Choices.clear();
    NextPath = TempPath("heard.eqjournal");
    Press(Window->ScrollBar7, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(Choices.size(), 1u);
    EXPECT_TRUE(Messages.empty()) << Messages[0].text.toStdString();
    Journal saved;
    std::string error;
    ASSERT_TRUE(Journal::Load(QFile::encodeName(NextPath).toStdString(), saved, error)) << error;
    EXPECT_EQ(saved.source.path, QFile::encodeName(song).toStdString());

    // The file played is not the one that was heard any more.
    ASSERT_TRUE(WriteToneWav(song, 3.0, 440.0));
    NextPath = TempPath("stale.wav");
    Reactivate();
    Press(Window->ScrollBar7, Qt::Key_E, Qt::ControlModifier);
    if (Window->ActiveRender() != nullptr) {
        QSignalSpy staleEnded(Window->ActiveRender(), &RenderInBackground::Ended);
        ASSERT_TRUE(staleEnded.wait(30000));
    }
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_TRUE(Messages[0].text.startsWith("Can't render into stale.wav:\r\n"))
        << Messages[0].text.toStdString();
    EXPECT_TRUE(Messages[0].text.contains("changed")) << Messages[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(NextPath));
}

} // namespace
