// The main window: every control of the player, the start-up and tear-down
// of the engine, the error box, the CPU meter, the equalizer controls and the
// effect switches. What the controls do to the sound's source (opening a
// file, pitch, pause and resume) goes through the Player the window is given;
// the window reads its sliders and hands their values down.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "JournalRecorder.h"
#include "Player.h"
#include "RenderInBackground.h"
#include "StageSet.h"
#include "StageSettings.h"
#include "WindowActions.h"
#include "audio_engine.h"
#include "ui_Form1.h"

class LevelMeter;
struct Journal;
class QContextMenuEvent;
class QFileDialog;
class QLabel;
class QMenu;
class QScrollBar;
class QDragEnterEvent;
class QDropEvent;
class QKeyEvent;
class QTimer;
class ResponseView;

class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT

public:
    // Builds the window from its form description, binds the handlers and
    // runs FormCreate. If FormCreate ended the program, StartupEnded() is
    // true and the window must not be shown.
    explicit TForm1(Player &player, QWidget *parent = nullptr);
    ~TForm1() override;

    bool StartupEnded() const { return Terminated; }

    // The player whose channel the window controls.
    Player &Playback() const { return *ThePlayer; }

    // Opens a file as "Open File" does once the file is chosen: the same
    // steps, the same error box. Used by the command line, a drop on the
    // window and a file handed over by another launch.
    void OpenFile(const QString &path);

    // The player's own stages (the equalizer's bank included).
    StageSet &Stages() { return PlayerStages; }
    const StageSet &Stages() const { return PlayerStages; }

    // The journal of what is heard: each file's from its opening on.
    JournalRecorder &ListeningJournal() { return PlayerJournal; }
    // Which filter the equalizer runs; the stage follows from its next block
    // and the response view redraws.
    void SetEqualizerMode(EqualizerMode mode);

    // The pitch slider back to the file's own rate (the output rate when no
    // file is open); a file opened afterwards plays at its own rate too.
    void ResetPitch();

    // The context menu (a right click on the window's background) with the
    // window's actions and their shortcuts, built from MenuActions().
    QMenu *ContextMenu() const { return Menu; }

    // What the menu's items do.
    void RenderWhatYouHeard();
    void SaveJournal();
    void SaveSettingsAsPreset();
    void LoadPreset();
    void ShowKeyboardShortcuts();

    // Loads the preset at path as "Load preset..." does once the file is
    // chosen: the controls move, or one error box says why not and nothing
    // changes. Used by the command line's --preset too.
    bool LoadPresetFile(const QString &path);
    // Where presets are kept: $XDG_CONFIG_HOME/eqplayer/presets
    // (~/.config/eqplayer/presets).
    static QString PresetFolder();
    // Every control that changes the sound, as it is now: the band and
    // amplification sliders, the boxes, the parameters the effect sliders
    // set (which start as the program sets them, not where the sliders sit)
    // and the pitch the slider chose.
    StageSettings CurrentSettings() const;
    // Moves the sliders and ticks the boxes to settings as a user's clicks
    // would: each control that changes runs its own handler, and a slider
    // already in place whose stage does not yet have its value runs its
    // handler once, as moving it away and back would. Settings out of range,
    // or a delay or decay between the sliders' steps, are refused (false,
    // with one line why) before anything moves.
    bool ApplySettings(const StageSettings &settings, QString &whyNot);

    // Renders into path with job and the progress dialog; at most one at a
    // time (false while another runs). A failure gets the error box.
    bool StartRender(const QString &path, RenderJob job);
    // The render that runs now, or null.
    RenderInBackground *ActiveRender() const { return CurrentRender.data(); }

    // Readable names for the form's numbered controls, which keep their
    // numbers in the form and in the names of their handlers.
    QPushButton *OpenButton() const { return Button3; }
    QLabel *CpuLabel() const { return Label24; }
    QScrollBar *PitchSlider() const { return ScrollBar12; }
    QLabel *PitchLabel() const { return Label26; }
    QScrollBar *AmplificationSlider() const { return ScrollBar11; }
    QCheckBox *EqualizerBox() const { return CheckBox1; }
    QCheckBox *EchoBox() const { return CheckBox2; }
    QCheckBox *ReverbBox() const { return CheckBox3; }
    // "Echo mine": the adjustable echo, with its delay and decay sliders.
    QCheckBox *AdjustableEchoBox() const { return CheckBox4; }
    QScrollBar *AdjustableEchoDelaySlider() const { return ScrollBar13; }
    QScrollBar *AdjustableEchoDecaySlider() const { return ScrollBar14; }
    QCheckBox *AutoGainBox() const { return CheckBox5; }
    QScrollBar *ReverbDelaySlider() const { return ScrollBar15; }
    QScrollBar *ReverbDecaySlider() const { return ScrollBar16; }

    QFileDialog *OpenDialog1 = nullptr;
    QTimer *Timer1 = nullptr;
    // Beside the form's controls: the equalizer's response (left 8, top 268)
    // and the output level meter with its clip light (left 320, top 428).
    ResponseView *ResponseView1 = nullptr;
    LevelMeter *LevelMeter1 = nullptr;

    // The handlers, in the order of the form's bindings.
    void ScrollBarChange(QObject *Sender);
    void FormCreate(QObject *Sender);
    void FormDestroy(QObject *Sender);
    void RadioButton1Click(QObject *Sender);
    void RadioButton2Click(QObject *Sender);
    void RadioButton3Click(QObject *Sender);
    void Button3Click(QObject *Sender);
    void CheckBox1Click(QObject *Sender);
    void Timer1Timer(QObject *Sender);
    void ScrollBar12Change(QObject *Sender);
    void CheckBox2Click(QObject *Sender);
    void CheckBox3Click(QObject *Sender);
    void ScrollBar13Change(QObject *Sender);
    void ScrollBar14Change(QObject *Sender);
    void CheckBox4Click(QObject *Sender);
    void ScrollBar15Change(QObject *Sender);
    void ScrollBar16Change(QObject *Sender);
    void CheckBox5Click(QObject *Sender);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // A right click on the window's background: the context menu.
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The error box with the engine's code of the last call.
    void ShowError(const QString &Msg);
    // The error box with the given text; none while one is up already.
    void ShowErrorText(const QString &text);
    void OpenChosenFile(const QString &path);
    // A new channel from the player gets the stages its check boxes ask for.
    void ReapplyStageSwitches();
    void AddShortcuts();
    // The context menu's items, in its order; one entry each.
    std::vector<WindowAction> MenuActions();
    // What each control does, and its key, as its tooltip.
    void AddToolTips();
    void RenderEnded(const RenderResult &result);
    // The journal of what was heard until now; false after the error box.
    bool JournalSoFar(Journal &journal);

    void ShowBandFrequencies();
    void ShowBandGains();
    // Re-designs the ten bands from the band sliders and recombines them
    // with the amplification slider's; designs the accurate cascade from the
    // same sliders.
    void ApplyBandSliders();

    void BindHandlers();
    void SetPreset(int position);
    // Switches the stage on Chan as its check box now says: on (state
    // prepared, procedure registered, handle kept) or off (handle removed).
    void SwitchStage(StageId stage);
    // Labels size themselves to their text, as the form's labels always do.
    static void SetCaption(QLabel *label, const QString &text);

    // Stages are registered on Chan while their boxes are ticked; the
    // destructor frees the device (every channel, every registration) in
    // FormDestroy before the members go, so no stage outlives its registration.
    StageSet PlayerStages;
    // Watches PlayerStages from before any registration; outlives every
    // channel it is begun on (FormDestroy frees the device first).
    JournalRecorder PlayerJournal{PlayerStages};
    Player *ThePlayer;
    // The player's current channel, which the stage switches act on.
    const HCHANNEL &Chan;
    bool Terminated = false;
    bool FormDestroyed = false;
    bool ShowingError = false;
    QMenu *Menu = nullptr;
    QPointer<RenderInBackground> CurrentRender;
    QScrollBar *BandBars[11] = {};
    QLabel *GainLabels[11] = {};
    QLabel *FreqLabels[10] = {};
    // The check box of each stage, in the stage table's order.
    QCheckBox *StageBoxes[StageCount] = {};
};

// The main window, set before its creation handler runs.
extern TForm1 *Form1;
