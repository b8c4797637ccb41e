// The main window: every control of the player, the start-up and tear-down
// of the engine, opening files, pitch, the CPU meter, the equalizer controls
// and the effect switches.
#pragma once

#include <QWidget>

#include <cstdint>

#include "StageSet.h"
#include "Transport.h"
#include "audio_engine.h"
#include "ui_Form1.h"

class ChannelEndNotice;
class LevelMeter;
class QFileDialog;
class QLabel;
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
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    bool StartupEnded() const { return Terminated; }
    // The current channel, 0 when there is none.
    HCHANNEL Channel() const { return Chan; }

    // Opens a file as "Open File" does once the file is chosen: the same
    // steps, the same error boxes. Used by the command line, a drop on the
    // window and the desktop's media controls.
    void OpenFile(const QString &path);

    // Playback of the current file, for the shortcuts and the media
    // controls. With no file they do nothing.
    Transport::State PlaybackState() const { return Transport::StateOf(Chan); }
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    // Microseconds into the file, and its length (one pass of a module);
    // negative when not known.
    int64_t PositionMicros() const;
    int64_t LengthMicros() const;
    // Moves to the given time; false when the file cannot go there.
    bool SeekMicros(int64_t micros);

    // What is known about the current file; Number counts the files opened
    // in this run (0: none is open).
    struct TrackInfo {
        int Number = 0;
        QString Path;
        Transport::Tags Tags;
    };
    const TrackInfo &Track() const { return CurrentTrack; }

    // The player's own stages (the equalizer's bank included).
    StageSet &Stages() { return PlayerStages; }
    const StageSet &Stages() const { return PlayerStages; }

    // The pitch slider back to the file's own rate (the output rate when no
    // file is open); a file opened afterwards plays at its own rate too.
    void ResetPitch();

signals:
    // Playing, paused or stopped may have changed (a stream that ends
    // stops).
    void PlaybackChanged();
    // Another file is open, or none.
    void TrackChanged();
    // The position jumped to the given microseconds.
    void Seeked(int64_t micros);

public:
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
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ShowError(const QString &Msg);
    void OpenChosenFile(const QString &path);
    void ChannelEnded(HCHANNEL channel);
    // Tells listeners that no file is open any more.
    void AnnounceNoTrack();
    void AddShortcuts();
    void ShowBandFrequencies();
    void ShowBandGains();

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
    HCHANNEL Chan = 0;
    TrackInfo CurrentTrack;
    int TracksOpened = 0;
    ChannelEndNotice *EndNotice = nullptr;
    bool Terminated = false;
    bool FormDestroyed = false;
    // Whether the pitch slider has been moved since start: a new file then
    // plays at the slider's rate.
    bool PitchMoved = false;
    QScrollBar *BandBars[11] = {};
    QLabel *GainLabels[11] = {};
    QLabel *FreqLabels[10] = {};
    // The check box of each stage, in the stage table's order.
    QCheckBox *StageBoxes[StageCount] = {};
};

// The main window, set before its creation handler runs.
extern TForm1 *Form1;

// Re-designs the ten bands of the window's equalizer from ScrollBar1..
// ScrollBar10 and recombines them with the amplification of ScrollBar11 (read
// through Form1).
void ApplyBandSliders();
