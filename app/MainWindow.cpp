#include "MainWindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "LevelMeter.h"
#include "LocalFileUrl.h"
#include "OpenFileDialog.h"
#include "PlayerSeams.h"
#include "ResponseView.h"
#include "StageSwitch.h"
#include "ValueFormat.h"

TForm1 *Form1 = nullptr;

namespace {

constexpr int OutputDevice = 1;
constexpr uint32_t OutputRate = BASS_OUTPUT_FREQ;
// The pitch slider's position p means the rate PitchBase - p in Hz.
constexpr int PitchBase = 100100;

QFont FormFont() {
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

// The first local file among dropped URLs; empty when there is none.
QString DroppedFile(const QMimeData *data) {
    if (data == nullptr || !data->hasUrls())
        return QString();
    for (const QUrl &url : data->urls()) {
        const QString path = LocalFileOfUrl(url);
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

} // namespace

TForm1::TForm1(Player &player, QWidget *parent)
    : QWidget(parent), ThePlayer(&player), Chan(player.Channel()) {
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

    OpenDialog1 = CreateOpenFileDialog(this);

    Timer1 = new QTimer(this);
    Timer1->setInterval(250);

    ResponseView1 = new ResponseView(PlayerStages.equalizer, this);
    ResponseView1->setGeometry(8, 268, 232, 186);
    LevelMeter1 = new LevelMeter(this);
    LevelMeter1->setGeometry(320, 428, 244, 30);
    // Its figures are written at the CPU label's pace, in the same wake-up.
    LevelMeter1->SetFiguresTimer(Timer1);
    connect(ThePlayer, &Player::NewChannel, this, &TForm1::ReapplyStageSwitches);
    // The meter reads the engine only while something plays (and until its
    // bar has fallen after that).
    connect(ThePlayer, &Player::PlaybackChanged, LevelMeter1, [this] {
        LevelMeter1->SetPlaying(ThePlayer->PlaybackState() == Transport::State::Playing);
    });
    // After the switches, before the file plays.
    connect(ThePlayer, &Player::NewChannel, this, [this](HCHANNEL channel) {
        PlayerJournal.Begin(channel, QFile::encodeName(ThePlayer->OpeningPath()).toStdString());
    });
    connect(Timer1, &QTimer::timeout, this, [this] { PlayerJournal.Drain(); });
    setAcceptDrops(true);
    AddShortcuts();

    // The form description is applied: from here on, handlers run.
    BindHandlers();
    Timer1->start();
    FormCreate(this);
    ResponseView1->Refresh();
    AddToolTips();
}

TForm1::~TForm1() {
    Timer1->stop();
    delete CurrentRender.data(); // cancels a render and waits for its thread
    FormDestroy(this);
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::BindHandlers() {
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

    // After each handler: the response view follows the filter and the switch.
    for (QScrollBar *bar : BandBars)
        connect(bar, &QScrollBar::valueChanged, ResponseView1, &ResponseView::Refresh);
    connect(CheckBox1, &QCheckBox::toggled, ResponseView1, &ResponseView::SetEqualizerOn);
}

void TForm1::SetCaption(QLabel *label, const QString &text) {
    label->setText(text);
    const int width = QFontMetrics(label->font()).horizontalAdvance(text);
    label->resize(width, label->height());
}

// ---------------------------------------------------------------- equalizer

void TForm1::ScrollBarChange(QObject *) {
    ApplyBandSliders();
    ShowBandGains();
}

void TForm1::ShowBandGains() {
    for (int k = 0; k < 11; ++k)
        SetCaption(GainLabels[k], QString::number(-BandBars[k]->value()));
}

void TForm1::ShowBandFrequencies() {
    for (int i = 0; i < 10; ++i)
        SetCaption(FreqLabels[i], FormatGeneral4(PlayerStages.equalizer.BandFreqs[i]));
    SetCaption(Label22, QStringLiteral("Amplify Signal"));
}

void TForm1::SetPreset(int position) {
    // Each bar that really moves runs ScrollBarChange through its change
    // notification, one after the other.
    for (int i = 0; i < 10; ++i)
        BandBars[i]->setValue(position);
}

void TForm1::RadioButton1Click(QObject *) { SetPreset(-14); }
void TForm1::RadioButton2Click(QObject *) { SetPreset(0); }
void TForm1::RadioButton3Click(QObject *) { SetPreset(14); }

void TForm1::CheckBox1Click(QObject *) { SwitchStage(StageEqualizer); }

void TForm1::SetEqualizerMode(EqualizerMode mode) {
    // Both filters follow every slider change, so the one switched to is ready.
    PlayerStages.SetEqualizerMode(mode);
    ResponseView1->Refresh();
}

// ------------------------------------------------------------------ effects

void TForm1::CheckBox2Click(QObject *) { SwitchStage(StageEcho); }
void TForm1::CheckBox4Click(QObject *) { SwitchStage(StageDelayEcho); }
void TForm1::CheckBox3Click(QObject *) { SwitchStage(StageReverb); }
void TForm1::CheckBox5Click(QObject *) { SwitchStage(StageAutoGain); }

void TForm1::SwitchStage(StageId stage) {
    if (StageBoxes[stage]->isChecked())
        SwitchStageOn(PlayerStages.Slot(stage), Chan);
    else
        SwitchStageOff(PlayerStages.Slot(stage), Chan);
    // Switched on for a new channel, the accurate cascade is designed for its rate.
    if (stage == StageEqualizer)
        ResponseView1->Refresh();
}

void TForm1::ScrollBar13Change(QObject *) {
    DelayEcho &delayEcho = PlayerStages.delayEcho;
    delayEcho.EchoDelayMs = ScrollBar13->value() * 20;
    SetCaption(Label29, QString::number(delayEcho.EchoDelayMs.load()) + QStringLiteral(" msecs"));
}

void TForm1::ScrollBar14Change(QObject *) {
    DelayEcho &delayEcho = PlayerStages.delayEcho;
    delayEcho.EchoDecay = ScrollBar14->value() / 100.0;
    SetCaption(Label30, FormatGeneral4(delayEcho.EchoDecay.load()));
}

void TForm1::ScrollBar15Change(QObject *) {
    Reverb &reverb = PlayerStages.reverb;
    reverb.ReverbDelayMs = ScrollBar15->value() * 20;
    SetCaption(Label33, QString::number(reverb.ReverbDelayMs.load()) + QStringLiteral(" msecs"));
}

void TForm1::ScrollBar16Change(QObject *) {
    Reverb &reverb = PlayerStages.reverb;
    reverb.ReverbDecay = ScrollBar16->value() / 100.0;
    SetCaption(Label34, FormatGeneral4(reverb.ReverbDecay.load()));
}

// ------------------------------------------------------- playback controls

void TForm1::Button3Click(QObject *) {
    ReadyForNextChoice(*OpenDialog1);
    const QString path = ChooseFileToOpen(*OpenDialog1);
    if (path.isEmpty())
        return;
    OpenChosenFile(path);
}

void TForm1::OpenFile(const QString &path) {
    if (path.isEmpty())
        return;
    // The chooser hands over absolute paths; so does everything else.
    OpenChosenFile(QFileInfo(path).absoluteFilePath());
}

void TForm1::OpenChosenFile(const QString &path) {
    const Player::OpenResult result = ThePlayer->Open(path);
    if (!result.Opened)
        ShowErrorText(result.ErrorText());
}

void TForm1::ReapplyStageSwitches() {
    // The equalizer's switch follows every new file; a ticked effect follows
    // it as a fresh tick would, and a moved pitch slider keeps its rate:
    // nothing ticked stays silently off.
    for (int stage = 0; stage < StageCount; ++stage)
        if (stage == StageEqualizer || StageBoxes[stage]->isChecked())
            SwitchStage(static_cast<StageId>(stage));
}

// ------------------------------------------------- keys, drops, pitch reset

void TForm1::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier &&
        !event->isAutoRepeat()) {
        ThePlayer->PlayPause();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event) {
    if (watched == PitchSlider() && event->type() == QEvent::MouseButtonDblClick) {
        ResetPitch();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::ResetPitch() {
    const int rate =
        std::clamp(ThePlayer->OwnRate(), Player::MinPlaybackRate, Player::MaxPlaybackRate);
    const int position = PitchBase - rate;
    if (PitchSlider()->value() != position)
        PitchSlider()->setValue(position); // ScrollBar12Change applies it
    else
        ScrollBar12Change(PitchSlider());
    ThePlayer->ForgetPlaybackRate();
}

void TForm1::dragEnterEvent(QDragEnterEvent *event) {
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event) {
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    // Opened once the drop is over: the file manager is not kept waiting
    // while an error box is up.
    QTimer::singleShot(0, this, [this, path] { OpenFile(path); });
}

void TForm1::ScrollBar12Change(QObject *) {
    const int rate = PitchBase - PitchSlider()->value();
    SetCaption(PitchLabel(), QString::number(rate));
    ThePlayer->SetPlaybackRate(rate);
}

void TForm1::Timer1Timer(QObject *) {
    // Most ticks show the figure already shown: the label is left alone then.
    const QString text = FormatCpuLoad(BASS_GetCPU());
    if (text != CpuLabel()->text())
        SetCaption(CpuLabel(), text);
}

// ----------------------------------------------------- start-up, tear-down

void TForm1::FormCreate(QObject *) {
    PlayerStages.SetStartValues();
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

void TForm1::FormDestroy(QObject *) {
    if (FormDestroyed)
        return;
    FormDestroyed = true;
    BASS_Free();
}

void TForm1::ShowError(const QString &Msg) {
    ShowErrorText(EngineErrorText(Msg, BASS_ErrorGetCode()));
}

void TForm1::ShowErrorText(const QString &text) {
    // One box at a time. The box runs its own event loop, in which another
    // failure can come (a drop, a file handed over by another launch): that
    // one is dropped rather than stacked over it, and the box shown is
    // never re-entered.
    if (ShowingError)
        return;
    ShowingError = true;
    winId(); // the box's owner needs a native window, visible or not
    ShowMessage(this, QMessageBox::Critical, QStringLiteral("Error"), text);
    ShowingError = false;
}
