// "Save settings as preset..." and "Load preset...": the controls' settings
// into a preset file and back, as a user's clicks would set them.
#include <QCheckBox>
#include <QDir>
#include <QScrollBar>

#include <cmath>

#include "MainWindow.h"
#include "PlayerSeams.h"

namespace {

// The pitch slider's position p means the rate PitchBase - p in Hz.
constexpr int PitchBase = 100100;

// A slider's position; a slider the program's start values came before
// sits elsewhere than its stage's value (at 0 where the stage has 100 ms).
int DelayPosition(int32_t ms) { return ms / 20; }
int DecayPosition(double decay) { return static_cast<int>(std::lround(decay * 100.0)); }

// Moves a slider as a user would: a slider that moves runs its handler
// through its change notification; one already at position whose stage does
// not have the value yet runs the handler once, as moving it away and back
// would have left it.
template <typename Handler>
void MoveSlider(QScrollBar *bar, int position, bool stageHasIt, Handler handler) {
    if (bar->value() != position)
        bar->setValue(position);
    else if (!stageHasIt)
        handler();
}

} // namespace

WindowSettings TForm1::CurrentSettings() const {
    WindowSettings settings;
    for (int i = 0; i < 10; ++i)
        settings.Bands[i] = BandBars[i]->value();
    settings.Amplification = AmplificationSlider()->value();
    settings.Equalizer = EqualizerBox()->isChecked();
    settings.Echo = EchoBox()->isChecked();
    settings.AdjustableEcho = AdjustableEchoBox()->isChecked();
    settings.Reverb = ReverbBox()->isChecked();
    settings.AutoGain = AutoGainBox()->isChecked();
    settings.AdjustableEchoDelay = DelayPosition(PlayerStages.delayEcho.EchoDelayMs.load());
    settings.AdjustableEchoDecay = DecayPosition(PlayerStages.delayEcho.EchoDecay.load());
    settings.ReverbDelay = DelayPosition(PlayerStages.reverb.ReverbDelayMs.load());
    settings.ReverbDecay = DecayPosition(PlayerStages.reverb.ReverbDecay.load());
    settings.PitchHz = ThePlayer->ChosenPlaybackRate();
    return settings;
}

void TForm1::ApplySettings(const WindowSettings &settings) {
    // The sliders first, so that an effect ticked on starts with its values,
    // then the boxes, then the pitch.
    for (int i = 0; i < 10; ++i)
        BandBars[i]->setValue(settings.Bands[i]);
    AmplificationSlider()->setValue(settings.Amplification);
    const DelayEcho &delayEcho = PlayerStages.delayEcho;
    const Reverb &reverb = PlayerStages.reverb;
    MoveSlider(AdjustableEchoDelaySlider(), settings.AdjustableEchoDelay,
               delayEcho.EchoDelayMs.load() == settings.AdjustableEchoDelay * 20,
               [this] { ScrollBar13Change(ScrollBar13); });
    MoveSlider(AdjustableEchoDecaySlider(), settings.AdjustableEchoDecay,
               delayEcho.EchoDecay.load() == settings.AdjustableEchoDecay / 100.0,
               [this] { ScrollBar14Change(ScrollBar14); });
    MoveSlider(ReverbDelaySlider(), settings.ReverbDelay,
               reverb.ReverbDelayMs.load() == settings.ReverbDelay * 20,
               [this] { ScrollBar15Change(ScrollBar15); });
    MoveSlider(ReverbDecaySlider(), settings.ReverbDecay,
               reverb.ReverbDecay.load() == settings.ReverbDecay / 100.0,
               [this] { ScrollBar16Change(ScrollBar16); });

    EqualizerBox()->setChecked(settings.Equalizer);
    EchoBox()->setChecked(settings.Echo);
    AdjustableEchoBox()->setChecked(settings.AdjustableEcho);
    ReverbBox()->setChecked(settings.Reverb);
    AutoGainBox()->setChecked(settings.AutoGain);

    if (settings.PitchHz == 0) {
        if (ThePlayer->ChosenPlaybackRate() != 0)
            ResetPitch(); // as Ctrl+0
    } else {
        MoveSlider(PitchSlider(), PitchBase - settings.PitchHz,
                   ThePlayer->ChosenPlaybackRate() == settings.PitchHz,
                   [this] { ScrollBar12Change(PitchSlider()); });
    }
}

void TForm1::SaveSettingsAsPreset() {
    QDir().mkpath(PresetFolder());
    PathChoice choice;
    choice.Caption = QStringLiteral("Save settings as preset");
    choice.Folder = PresetFolder();
    choice.Filters = {QStringLiteral("Presets (*.%1)").arg(PresetEnding()),
                      QStringLiteral("All files (*)")};
    choice.DefaultSuffix = PresetEnding();
    choice.Save = true;
    const QString path = ChoosePath(this, choice);
    if (path.isEmpty())
        return;
    const QString failure = WritePreset(path, CurrentSettings());
    if (!failure.isEmpty())
        ShowErrorText(failure);
}

void TForm1::LoadPreset() {
    PathChoice choice;
    choice.Caption = QStringLiteral("Load preset");
    choice.Folder = PresetFolder();
    choice.Filters = {QStringLiteral("Presets (*.%1)").arg(PresetEnding()),
                      QStringLiteral("All files (*)")};
    const QString path = ChoosePath(this, choice);
    if (!path.isEmpty())
        LoadPresetFile(path);
}

bool TForm1::LoadPresetFile(const QString &path) {
    WindowSettings settings;
    QString whyNot;
    if (!ReadPreset(path, settings, whyNot)) {
        ShowErrorText(whyNot);
        return false;
    }
    ApplySettings(settings);
    return true;
}
