#include "MainWindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <iterator>

#include "DelayEcho.h"
#include "EQFilters.h"
#include "EffectDefaults.h"
#include "PlayerSeams.h"
#include "Reverb.h"
#include "StageSwitch.h"
#include "ValueFormat.h"

TForm1 *Form1 = nullptr;

namespace {

constexpr int OutputDevice = 1;
constexpr uint32_t OutputRate = 44100;
constexpr uint32_t ModuleFlags = BASS_SAMPLE_LOOP | BASS_MUSIC_RAMP; // 0x204
constexpr int PitchBase = 100100;

QFont FormFont()
{
    // The form's font, 11 pixels high; where it is missing, a sans-serif of
    // similar width stands in.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Nimbus Sans"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

} // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent)
{
    Form1 = this;
    setupUi(this);
    setFont(FormFont());

    QScrollBar *bars[11] = {ScrollBar1, ScrollBar2, ScrollBar3, ScrollBar4,  ScrollBar5, ScrollBar6,
                            ScrollBar7, ScrollBar8, ScrollBar9, ScrollBar10, ScrollBar11};
    QLabel *gains[11] = {Label1, Label2, Label3, Label4,  Label5, Label6,
                         Label7, Label8, Label9, Label10, Label11};
    QLabel *freqs[10] = {Label12, Label13, Label14, Label15, Label16,
                         Label17, Label18, Label19, Label20, Label21};
    std::copy(std::begin(bars), std::end(bars), BandBars);
    std::copy(std::begin(gains), std::end(gains), GainLabels);
    std::copy(std::begin(freqs), std::end(freqs), FreqLabels);
    QCheckBox *boxes[StageCount] = {CheckBox1, CheckBox2, CheckBox4, CheckBox3, CheckBox5};
    std::copy(std::begin(boxes), std::end(boxes), StageBoxes);
    for (QLabel *label : findChildren<QLabel *>())
        SetCaption(label, label->text());
    // Where the stand-in font runs wider than the form's own, a caption
    // widens its button rather than being cut off.
    for (QAbstractButton *button : findChildren<QAbstractButton *>()) {
        if (qobject_cast<QPushButton *>(button) == nullptr)
            button->resize(std::max(button->width(), button->sizeHint().width()), button->height());
    }

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setNameFilters(
        {QStringLiteral("playable files (*.mo3 *.xm *.mod *.s3m *.it *.mtm *.mp3 *.wav)"),
         QStringLiteral("All files (*)")});
    OpenDialog1->setSizeGripEnabled(true);

    Timer1 = new QTimer(this);
    Timer1->setInterval(250);

    // The form description is applied: from here on, handlers run.
    BindHandlers();
    Timer1->start();
    FormCreate(this);
}

TForm1::~TForm1()
{
    Timer1->stop();
    FormDestroy(this);
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::BindHandlers()
{
    for (QScrollBar *bar : BandBars)
        connect(bar, &QScrollBar::valueChanged, this, [this, bar] { ScrollBarChange(bar); });
    connect(RadioButton1, &QRadioButton::clicked, this, [this] { RadioButton1Click(RadioButton1); });
    connect(RadioButton2, &QRadioButton::clicked, this, [this] { RadioButton2Click(RadioButton2); });
    connect(RadioButton3, &QRadioButton::clicked, this, [this] { RadioButton3Click(RadioButton3); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(Button3); });
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(CheckBox1); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(Timer1); });
    connect(ScrollBar12, &QScrollBar::valueChanged, this, [this] { ScrollBar12Change(ScrollBar12); });
    connect(CheckBox2, &QCheckBox::toggled, this, [this] { CheckBox2Click(CheckBox2); });
    connect(CheckBox3, &QCheckBox::toggled, this, [this] { CheckBox3Click(CheckBox3); });
    connect(ScrollBar13, &QScrollBar::valueChanged, this, [this] { ScrollBar13Change(ScrollBar13); });
    connect(ScrollBar14, &QScrollBar::valueChanged, this, [this] { ScrollBar14Change(ScrollBar14); });
    connect(CheckBox4, &QCheckBox::toggled, this, [this] { CheckBox4Click(CheckBox4); });
    connect(ScrollBar15, &QScrollBar::valueChanged, this, [this] { ScrollBar15Change(ScrollBar15); });
    connect(ScrollBar16, &QScrollBar::valueChanged, this, [this] { ScrollBar16Change(ScrollBar16); });
    connect(CheckBox5, &QCheckBox::toggled, this, [this] { CheckBox5Click(CheckBox5); });
}

void TForm1::SetCaption(QLabel *label, const QString &text)
{
    label->setText(text);
    const int width = QFontMetrics(label->font()).horizontalAdvance(text);
    label->resize(width, label->height());
}

// ---------------------------------------------------------------- equalizer

void TForm1::ScrollBarChange(QObject *)
{
    ApplyBandSliders();
    ShowBandGains();
}

void TForm1::ShowBandGains()
{
    for (int k = 0; k < 11; ++k)
        SetCaption(GainLabels[k], QString::number(-BandBars[k]->value()));
}

void TForm1::ShowBandFrequencies()
{
    for (int i = 0; i < 10; ++i)
        SetCaption(FreqLabels[i], FormatGeneral4(BandFreqs[i]));
    SetCaption(Label22, QStringLiteral("Amplify Signal"));
}

void TForm1::SetPreset(int position)
{
    // Each bar that really moves runs ScrollBarChange through its change
    // notification, one after the other.
    for (int i = 0; i < 10; ++i)
        BandBars[i]->setValue(position);
}

void TForm1::RadioButton1Click(QObject *) { SetPreset(-14); }
void TForm1::RadioButton2Click(QObject *) { SetPreset(0); }
void TForm1::RadioButton3Click(QObject *) { SetPreset(14); }

void TForm1::CheckBox1Click(QObject *) { SwitchStage(StageEqualizer); }

// ------------------------------------------------------------------ effects

void TForm1::CheckBox2Click(QObject *) { SwitchStage(StageEcho); }
void TForm1::CheckBox4Click(QObject *) { SwitchStage(StageDelayEcho); }
void TForm1::CheckBox3Click(QObject *) { SwitchStage(StageReverb); }
void TForm1::CheckBox5Click(QObject *) { SwitchStage(StageAutoGain); }

void TForm1::SwitchStage(StageId stage)
{
    if (StageBoxes[stage]->isChecked())
        SwitchStageOn(stage, Chan);
    else
        SwitchStageOff(stage, Chan);
}

void TForm1::ScrollBar13Change(QObject *)
{
    EchoDelayMs = ScrollBar13->value() * 20;
    SetCaption(Label29, QString::number(EchoDelayMs.load()) + QStringLiteral(" msecs"));
}

void TForm1::ScrollBar14Change(QObject *)
{
    EchoDecay = ScrollBar14->value() / 100.0;
    SetCaption(Label30, FormatGeneral4(EchoDecay.load()));
}

void TForm1::ScrollBar15Change(QObject *)
{
    ReverbDelayMs = ScrollBar15->value() * 20;
    SetCaption(Label33, QString::number(ReverbDelayMs.load()) + QStringLiteral(" msecs"));
}

void TForm1::ScrollBar16Change(QObject *)
{
    ReverbDecay = ScrollBar16->value() / 100.0;
    SetCaption(Label34, FormatGeneral4(ReverbDecay.load()));
}

// ------------------------------------------------------- playback controls

void TForm1::Button3Click(QObject *)
{
    const QString path = ChooseFileToOpen(*OpenDialog1);
    if (path.isEmpty())
        return;

    BASS_MusicFree(Chan);
    BASS_StreamFree(Chan);

    const QByteArray name = QFile::encodeName(path);
    Chan = BASS_StreamCreateFile(0, name.constData(), 0, 0, 0);
    if (Chan == 0)
        Chan = BASS_MusicLoad(0, name.constData(), 0, 0, ModuleFlags, 0);
    if (Chan == 0) {
        ShowError(QStringLiteral("Can't play the file"));
        return;
    }

    BASS_CHANNELINFO info{};
    if (BASS_ChannelGetInfo(Chan, &info) && info.chans != 2) {
        BASS_MusicFree(Chan);
        BASS_StreamFree(Chan);
        Chan = 0; // nothing may reach the freed channel
        ShowError(QStringLiteral("16-bit stereo sources only"));
        return;
    }

    // The equalizer's switch follows every new file; a ticked effect follows
    // it as a fresh tick would, and a moved pitch slider keeps its rate:
    // nothing ticked stays silently off.
    for (int stage = 0; stage < StageCount; ++stage)
        if (stage == StageEqualizer || StageBoxes[stage]->isChecked())
            SwitchStage(static_cast<StageId>(stage));
    if (PitchMoved)
        BASS_ChannelSetAttribute(Chan, BASS_ATTRIB_FREQ,
                                 static_cast<float>(PitchBase - ScrollBar12->value()));

    BASS_ChannelPlay(Chan, 0);
}

void TForm1::ScrollBar12Change(QObject *)
{
    PitchMoved = true;
    const int rate = PitchBase - ScrollBar12->value();
    SetCaption(Label26, QString::number(rate));
    BASS_ChannelSetAttribute(Chan, BASS_ATTRIB_FREQ, static_cast<float>(rate));
}

void TForm1::Timer1Timer(QObject *)
{
    SetCaption(Label24, FormatCpuLoad(BASS_GetCPU()));
}

// ----------------------------------------------------- start-up, tear-down

void TForm1::FormCreate(QObject *)
{
    SetEffectStartValues();
    ShowBandFrequencies();
    ShowBandGains();
    ApplyBandSliders();

    if ((EngineGetVersion() >> 16) != BASS_VERSION_MAJOR_MINOR) {
        ShowMessage(nullptr, QMessageBox::Critical, QString(),
                    QStringLiteral("An incorrect version of BASS.DLL was loaded"));
        Terminated = true;
        return;
    }
    if (!EngineInit(OutputDevice, OutputRate, 0, reinterpret_cast<void *>(winId()), nullptr)) {
        ShowError(QStringLiteral("Can't initialize device"));
        Terminated = true;
        return;
    }
    BASS_Start();
}

void TForm1::FormDestroy(QObject *)
{
    if (FormDestroyed)
        return;
    FormDestroyed = true;
    BASS_Free();
}

void TForm1::ShowError(const QString &Msg)
{
    const int code = BASS_ErrorGetCode();
    const QString text = Msg + QStringLiteral("\r\n") + QStringLiteral("(error code: ") +
                         QString::number(code) + QStringLiteral(")");
    winId(); // the box's owner needs a native window, visible or not
    ShowMessage(this, QMessageBox::Critical, QStringLiteral("Error"), text);
}
