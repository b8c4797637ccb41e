// "Save settings as preset..." and "Load preset...": the controls' settings
// into a preset file and back, as a user's clicks would set them.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QScrollBar>

#include <cmath>

#include "MainWindow.h"
#include "NativePath.h"
#include "PlayerSeams.h"
#include "PresetFile.h"

namespace {

// The pitch slider's position p means the rate PitchBase - p in Hz.
constexpr int PitchBase = 100100;
// The name a chosen preset gets when it is typed without an ending (any
// name is read and written alike).
const QString PresetEnding = QStringLiteral("eqpreset");

// The effect sliders: delay = position x 20 ms, decay = position / 100.
constexpr int32_t DelayStepMs = 20;
constexpr double DecaySteps = 100.0;

// The slider position whose handler sets ms, or -1 when none does.
int DelayPosition(int32_t ms) { return ms % DelayStepMs == 0 ? ms / DelayStepMs : -1; }
// The slider position whose handler sets decay to the bit, or -1.
int DecayPosition(double decay) {
    const long position = std::lround(decay * DecaySteps);
    return position / DecaySteps == decay ? static_cast<int>(position) : -1;
}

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

QStringList PresetFilters() {
    return {QStringLiteral("Presets (*.%1)").arg(PresetEnding), QStringLiteral("All files (*)")};
}

} // namespace

QString TForm1::PresetFolder() { return FromNative(DefaultPresetFolder()); }

StageSettings TForm1::CurrentSettings() const {
    StageSettings settings;
    for (int stage = 0; stage < StageCount; ++stage)
        settings.on[stage] = StageBoxes[stage]->isChecked();
    // The labels show the negated positions.
    for (int i = 0; i < BandCount; ++i)
        settings.bandGains[i] = -BandBars[i]->value();
    settings.amplification = -AmplificationSlider()->value();
    settings.equalizerMode = PlayerStages.EqualizerModeInForce();
    // What the stages have, which before their sliders first move is the
    // program's start values, not where the sliders sit.
    settings.adjustableEchoMs = PlayerStages.delayEcho.EchoDelayMs.load();
    settings.adjustableEchoDecay = PlayerStages.delayEcho.EchoDecay.load();
    settings.reverbMs = PlayerStages.reverb.ReverbDelayMs.load();
    settings.reverbDecay = PlayerStages.reverb.ReverbDecay.load();
    settings.pitchHz = ThePlayer->ChosenPlaybackRate();
    return settings;
}

bool TForm1::ApplySettings(const StageSettings &settings, QString &whyNot) {
    const std::string problem = SettingsProblem(settings);
    if (!problem.empty()) {
        whyNot = FromNative(problem);
        return false;
    }
    const int delayEchoMs = DelayPosition(settings.adjustableEchoMs);
    const int delayEchoDecay = DecayPosition(settings.adjustableEchoDecay);
    const int reverbMs = DelayPosition(settings.reverbMs);
    const int reverbDecay = DecayPosition(settings.reverbDecay);
    const struct {
        int position;
        const char *what;
    } steps[] = {
        {delayEchoMs, "adjustable-echo delay: the slider moves in steps of 20 ms"},
        {delayEchoDecay, "adjustable-echo decay: the slider moves in steps of 0.01"},
        {reverbMs, "reverb delay: the slider moves in steps of 20 ms"},
        {reverbDecay, "reverb decay: the slider moves in steps of 0.01"},
    };
    for (const auto &step : steps) {
        if (step.position < 0) {
            whyNot = QStringLiteral("the window can't set the %1").arg(QLatin1String(step.what));
            return false;
        }
    }

    // The sliders first, so that an effect ticked on starts with its values,
    // then the boxes, then the pitch.
    for (int i = 0; i < BandCount; ++i)
        BandBars[i]->setValue(-settings.bandGains[i]);
    AmplificationSlider()->setValue(-settings.amplification);
    const DelayEcho &delayEcho = PlayerStages.delayEcho;
    const Reverb &reverb = PlayerStages.reverb;
    MoveSlider(AdjustableEchoDelaySlider(), delayEchoMs,
               delayEcho.EchoDelayMs.load() == settings.adjustableEchoMs,
               [this] { ScrollBar13Change(ScrollBar13); });
    MoveSlider(AdjustableEchoDecaySlider(), delayEchoDecay,
               delayEcho.EchoDecay.load() == settings.adjustableEchoDecay,
               [this] { ScrollBar14Change(ScrollBar14); });
    MoveSlider(ReverbDelaySlider(), reverbMs, reverb.ReverbDelayMs.load() == settings.reverbMs,
               [this] { ScrollBar15Change(ScrollBar15); });
    MoveSlider(ReverbDecaySlider(), reverbDecay, reverb.ReverbDecay.load() == settings.reverbDecay,
               [this] { ScrollBar16Change(ScrollBar16); });

    // As the context menu's equalizer items set it.
    if (PlayerStages.EqualizerModeInForce() != settings.equalizerMode)
        SetEqualizerMode(settings.equalizerMode);
    for (int stage = 0; stage < StageCount; ++stage)
        StageBoxes[stage]->setChecked(settings.on[stage]);

    if (settings.pitchHz == 0) {
        if (ThePlayer->ChosenPlaybackRate() != 0)
            ResetPitch(); // as Ctrl+0
    } else {
        MoveSlider(PitchSlider(), PitchBase - settings.pitchHz,
                   ThePlayer->ChosenPlaybackRate() == settings.pitchHz,
                   [this] { ScrollBar12Change(PitchSlider()); });
    }
    return true;
}

void TForm1::SaveSettingsAsPreset() {
    QDir().mkpath(PresetFolder());
    PathChoice choice;
    choice.Caption = QStringLiteral("Save settings as preset");
    choice.Folder = PresetFolder();
    choice.Filters = PresetFilters();
    choice.DefaultSuffix = PresetEnding;
    choice.Save = true;
    const QString path = ChoosePath(this, choice);
    if (path.isEmpty())
        return;
    std::string error;
    if (!WritePresetFile(NativePath(path), CurrentSettings(), error))
        ShowErrorText(QStringLiteral("Can't save the preset\r\n") + FromNative(error));
}

void TForm1::LoadPreset() {
    PathChoice choice;
    choice.Caption = QStringLiteral("Load preset");
    choice.Folder = PresetFolder();
    choice.Filters = PresetFilters();
    const QString path = ChoosePath(this, choice);
    if (!path.isEmpty())
        LoadPresetFile(path);
}

bool TForm1::LoadPresetFile(const QString &path) {
    StageSettings settings;
    std::string error;
    QString whyNot;
    if (!ReadPresetFile(NativePath(path), settings, error))
        whyNot = FromNative(error);
    else if (ApplySettings(settings, whyNot))
        return true;
    else
        whyNot = path + QStringLiteral(": ") + whyNot;
    ShowErrorText(QStringLiteral("Can't load the preset\r\n") + whyNot);
    return false;
}
