// The main window: every control of the player, the start-up and tear-down
// of the engine, opening files, pitch, the CPU meter, the equalizer controls
// and the effect switches.
#pragma once

#include <QWidget>

#include <cstdint>

#include "EffectStages.h"
#include "audio_engine.h"
#include "ui_Form1.h"

class QFileDialog;
class QLabel;
class QScrollBar;
class QTimer;

class TForm1 : public QWidget, public Ui::TForm1
{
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

    QFileDialog *OpenDialog1 = nullptr;
    QTimer *Timer1 = nullptr;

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

private:
    void ShowError(const QString &Msg);
    void ShowBandFrequencies();
    void ShowBandGains();

    void BindHandlers();
    void SetPreset(int position);
    // Switches the stage on Chan as its check box now says: on (state
    // prepared, procedure registered, handle kept) or off (handle removed).
    void SwitchStage(StageId stage);
    // Labels size themselves to their text, as the form's labels always do.
    static void SetCaption(QLabel *label, const QString &text);

    HCHANNEL Chan = 0;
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

// Re-designs the ten bands from ScrollBar1..ScrollBar10 and recombines them
// with the amplification of ScrollBar11 (read through Form1).
void ApplyBandSliders();
