// The window's context menu, its shortcuts, the "Keyboard shortcuts" box and
// the controls' tooltips.
#include <QAbstractButton>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>

#include "MainWindow.h"
#include "PlayerSeams.h"

std::vector<WindowAction> TForm1::MenuActions() {
    // One entry per item; the keys here are the ones the help, the manual
    // page and the README list.
    return {
        MenuItem(QStringLiteral("Open File..."), QKeySequence::Open,
                 [this] { Button3Click(Button3); }),
        MenuItemShowingKeys(QStringLiteral("Pause/Play"), QStringLiteral("Space"),
                            [this] { ThePlayer->PlayPause(); }),
        MenuItem(QStringLiteral("Pitch back to the file's own rate"),
                 QKeySequence(Qt::CTRL | Qt::Key_0), [this] { ResetPitch(); }),
        MenuSeparator(),
        MenuItem(QStringLiteral("Render what you heard..."), QKeySequence(Qt::CTRL | Qt::Key_E),
                 [this] { RenderWhatYouHeard(); }),
        MenuItem(QStringLiteral("Save journal..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                 [this] { SaveJournal(); }),
        MenuSeparator(),
        MenuItem(QStringLiteral("Save settings as preset..."), QKeySequence(Qt::CTRL | Qt::Key_S),
                 [this] { SaveSettingsAsPreset(); }),
        MenuItem(QStringLiteral("Load preset..."), QKeySequence(Qt::CTRL | Qt::Key_L),
                 [this] { LoadPreset(); }),
        MenuSeparator(),
        CheckedMenuItem(
            QStringLiteral("Equalizer: as specified"), {},
            [this] { return PlayerStages.EqualizerModeInForce() == EqualizerMode::Combined; },
            [this] { SetEqualizerMode(EqualizerMode::Combined); }),
        CheckedMenuItem(
            QStringLiteral("Equalizer: ten accurate bands"), {},
            [this] { return PlayerStages.EqualizerModeInForce() == EqualizerMode::Accurate; },
            [this] { SetEqualizerMode(EqualizerMode::Accurate); }),
        MenuSeparator(),
        MenuItem(QStringLiteral("Keyboard shortcuts"), QKeySequence(Qt::Key_F1),
                 [this] { ShowKeyboardShortcuts(); }),
        MenuItem(QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); }),
    };
}

void TForm1::AddShortcuts() {
    // None of these keys is one that a focused slider uses (arrows, Page
    // Up/Down, Home, End), and a shortcut only fires while this window is
    // the active one.
    Menu = BuildActionMenu(this, MenuActions());
    auto add = [this](const QKeySequence &keys, auto action) {
        auto *shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    add(QKeySequence(Qt::Key_MediaPlay), [this] { ThePlayer->PlayPause(); });
    add(QKeySequence(Qt::Key_MediaTogglePlayPause), [this] { ThePlayer->PlayPause(); });
    add(QKeySequence(Qt::Key_MediaPause), [this] { ThePlayer->Pause(); });
    add(QKeySequence(Qt::Key_MediaStop), [this] { ThePlayer->Stop(); });

    // Space pauses and resumes when it reaches the window: a focused slider
    // passes it on, while a focused button or check box keeps it to press
    // itself. A mouse click leaves the focus where it was, so that Space
    // after clicking "Open File" pauses instead of opening the chooser
    // again; Tab still reaches every control.
    for (QAbstractButton *button : findChildren<QAbstractButton *>())
        button->setFocusPolicy(Qt::TabFocus);
    PitchSlider()->installEventFilter(this);
}

void TForm1::contextMenuEvent(QContextMenuEvent *event) {
    // The window's background and every control without a menu of its own
    // (labels, boxes, the button, the response view); a slider keeps its own.
    Menu->popup(event->globalPos());
    event->accept();
}

void TForm1::ShowKeyboardShortcuts() {
    QString rows;
    auto row = [&rows](const QString &keys, const QString &what) {
        rows += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                    .arg(keys.toHtmlEscaped(), what.toHtmlEscaped());
    };
    for (const QString &line : ShortcutLines(*Menu))
        row(line.section(QLatin1Char('\t'), 0, 0), line.section(QLatin1Char('\t'), 1));
    row(QStringLiteral("Play/Pause key"), QStringLiteral("Pause/Play"));
    row(QStringLiteral("Double-click"), QStringLiteral("on the pitch slider: the file's own rate"));
    row(QStringLiteral("Right click"), QStringLiteral("on the window: this menu"));
    ShowMessage(this, QMessageBox::Information, QStringLiteral("Keyboard shortcuts"),
                QStringLiteral("<table cellspacing=\"4\">%1</table>").arg(rows));
}

void TForm1::AddToolTips() {
    for (int i = 0; i < 10; ++i)
        BandBars[i]->setToolTip(
            QStringLiteral("The %1 Hz band: up to +14 dB at the top, -14 dB at the bottom")
                .arg(FreqLabels[i]->text()));
    AmplificationSlider()->setToolTip(
        QStringLiteral("Amplification: up to x5 at the top, x0.2 at the bottom"));
    RadioButton1->setToolTip(QStringLiteral("Every band to +14 dB"));
    RadioButton2->setToolTip(QStringLiteral("Every band to 0 dB"));
    RadioButton3->setToolTip(QStringLiteral("Every band to -14 dB"));
    EqualizerBox()->setToolTip(QStringLiteral("The equalizer on the sound"));
    OpenButton()->setToolTip(QStringLiteral("Open a file and play it (Ctrl+O)"));
    PitchSlider()->setToolTip(QStringLiteral("Playback rate in Hz, 100000 at the top\n"
                                             "double-click or Ctrl+0: the file's own rate"));
    EchoBox()->setToolTip(
        QStringLiteral("Half of the sound once more, a quarter of a second later"));
    AdjustableEchoBox()->setToolTip(QStringLiteral("An echo that feeds back, set below"));
    AdjustableEchoDelaySlider()->setToolTip(QStringLiteral("The echo's delay, 0 to 2000 ms"));
    AdjustableEchoDecaySlider()->setToolTip(
        QStringLiteral("How much of the echo comes back, 0 to 1"));
    ReverbBox()->setToolTip(QStringLiteral("Six echoes around a base delay, set below"));
    ReverbDelaySlider()->setToolTip(QStringLiteral("The reverb's base delay, 0 to 2000 ms"));
    ReverbDecaySlider()->setToolTip(QStringLiteral("How much of the reverb comes back, 0 to 1"));
    AutoGainBox()->setToolTip(
        QStringLiteral("Pulls loud passages down and brings quiet ones up, step by step"));
    const QString menuHint = QStringLiteral("Right click on the window: more, with their keys");
    setToolTip(menuHint);
}
