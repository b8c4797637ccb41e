// Presets from the window: the controls' settings saved and loaded again move
// the sliders and tick the boxes as a user's clicks would, to the same bits;
// a preset that is refused changes nothing and writes nothing.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QScrollBar>

#include <cstring>

#include "PlayerFixture.h"
#include "PlayerSeams.h"
#include "TestAudioFiles.h"

namespace {

// What the sound depends on, bit for bit, and what the window shows.
struct WindowState {
    // Holds "LabelN=text" for each label that exists, in order of N, so a missing or renamed label
    // changes the list.
    std::vector<QString> captions; // every label, by name
    int32_t delayMs = 0, reverbMs = 0;
    // The decays are stored as raw bits so that equal values also mean identical doubles,
    // including the sign of a zero.
    uint64_t delayDecayBits = 0, reverbDecayBits = 0;
    CombinedCoefficients equalizer{};
    // In the order StateOf reads them: equalizer, echo, adjustable echo, reverb, auto gain.
    bool boxes[5] = {};
    int chosenRate = 0;
    EqualizerMode mode = EqualizerMode::Combined;
    CascadeCoefficients cascade{}; // the accurate mode's design
};

// Copies the double's bytes into an integer, so two values compare equal only when their bit
// patterns match.
uint64_t Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

WindowState StateOf(TForm1 &window) {
    WindowState state;
    // Labels are looked up by name from Label1 to Label34; any number with no label is skipped.
    for (int i = 1; i <= 34; ++i)
        if (auto *label = window.findChild<QLabel *>(QStringLiteral("Label%1").arg(i)))
            state.captions.push_back(label->objectName() + '=' + label->text());
    StageSet &stages = window.Stages();
    state.delayMs = stages.delayEcho.EchoDelayMs;
    state.delayDecayBits = Bits(stages.delayEcho.EchoDecay);
    state.reverbMs = stages.reverb.ReverbDelayMs;
    state.reverbDecayBits = Bits(stages.reverb.ReverbDecay);
    state.equalizer = stages.equalizer.PublishedCombined();
    QCheckBox *boxes[] = {window.EqualizerBox(), window.EchoBox(), window.AdjustableEchoBox(),
                          window.ReverbBox(), window.AutoGainBox()};
    for (int i = 0; i < 5; ++i)
        state.boxes[i] = boxes[i]->isChecked();
    state.chosenRate = window.Playback().ChosenPlaybackRate();
    state.mode = stages.EqualizerModeInForce();
    // The accurate mode's design is recorded even when another mode is in force, so a load that
    // changes it is still caught.
    state.cascade = stages.equalizer.Accurate.Published();
    return state;
}

void ExpectSameState(const WindowState &a, const WindowState &b) {
    EXPECT_EQ(a.captions, b.captions);
    EXPECT_EQ(a.delayMs, b.delayMs);
    EXPECT_EQ(a.delayDecayBits, b.delayDecayBits);
    EXPECT_EQ(a.reverbMs, b.reverbMs);
    EXPECT_EQ(a.reverbDecayBits, b.reverbDecayBits);
    // The combined equalizer coefficients are compared bit for bit, matching what the sound is
    // computed from.
    EXPECT_EQ(Bits(a.equalizer.TwoAlpha), Bits(b.equalizer.TwoAlpha));
    EXPECT_EQ(Bits(a.equalizer.TwoBeta), Bits(b.equalizer.TwoBeta));
    EXPECT_EQ(Bits(a.equalizer.TwoGamma), Bits(b.equalizer.TwoGamma));
    EXPECT_EQ(Bits(a.equalizer.Amplification), Bits(b.equalizer.Amplification));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(a.boxes[i], b.boxes[i]) << "box " << i;
    EXPECT_EQ(a.chosenRate, b.chosenRate);
    EXPECT_EQ(a.mode, b.mode);
    // The cascade design is compared as raw bytes, because it is a plain struct with no comparison
    // of its own here.
    EXPECT_EQ(std::memcmp(&a.cascade, &b.cascade, sizeof a.cascade), 0) << "the accurate design";
}

class PresetFile : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        // Points the configuration home into the temporary directory, so anything resolved under
        // it, such as PresetFolder, is written there rather than in the user's settings.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.filePath("config")));
        // The path chooser returns NextPath for both saving and loading, so a test sets NextPath
        // before calling either.
        ChoosePath = [this](QWidget *, const PathChoice &) { return NextPath; };
        CreateWindow();
    }
    void TearDown() override {
        PlayerFixture::TearDown();
        qunsetenv("XDG_CONFIG_HOME");
    }

    // A user's clicks: every kind of control moved, the reverb's delay
    // slider away and back to 0 (its stage starts at 100 ms while it sits
    // at 0).
    void ClickEverything() {
        // The first slider set to -14 is reported as a gain of 14 in the settings, so gains run
        // opposite to the slider values.
        const int bands[10] = {-14, -9, -3, 0, 2, 5, 7, 11, 14, -1};
        for (int i = 0; i < 10; ++i)
            Window->findChild<QScrollBar *>(QStringLiteral("ScrollBar%1").arg(i + 1))
                ->setValue(bands[i]);
        Window->AmplificationSlider()->setValue(-37);
        Window->AdjustableEchoDelaySlider()->setValue(13);
        Window->AdjustableEchoDecaySlider()->setValue(37);
        Window->ReverbDelaySlider()->setValue(1);
        Window->ReverbDelaySlider()->setValue(0);
        Window->ReverbDecaySlider()->setValue(81);
        Window->EqualizerBox()->click();
        Window->AdjustableEchoBox()->click();
        Window->ReverbBox()->click();
        Window->AutoGainBox()->click();
        // The pitch in Hz is 100100 minus the slider value: 100100 - 30011 = 70089 on the slider
        // reads back as pitchHz 30011.
        Window->PitchSlider()->setValue(100100 - 30011);
        Window->SetEqualizerMode(EqualizerMode::Accurate); // as its menu item does
    }

    QString NextPath;
};

TEST_F(PresetFile, AFreshWindowHasTheStartSettings) {
    EXPECT_EQ(Window->CurrentSettings(), StartSettings());
}

TEST_F(PresetFile, SettingsAppliedToAFreshWindowGiveWhatTheClicksGave) {
    ClickEverything();
    const StageSettings settings = Window->CurrentSettings();
    EXPECT_EQ(settings.reverbMs, 0);
    EXPECT_EQ(settings.bandGains[0], 14);
    EXPECT_EQ(settings.pitchHz, 30011);
    const WindowState clicked = StateOf(*Window);

    // Replaces both the player and the window, so every setting starts over before the saved ones
    // are applied.
    CreateWindow();
    QString whyNot;
    ASSERT_TRUE(Window->ApplySettings(settings, whyNot)) << whyNot.toStdString();
    EXPECT_EQ(Window->CurrentSettings(), settings);
    ExpectSameState(StateOf(*Window), clicked);

    // Applied once more, nothing moves and no filter is designed again.
    const uint32_t designs = Window->Stages().equalizer.Publications();
    ASSERT_TRUE(Window->ApplySettings(settings, whyNot));
    EXPECT_EQ(Window->Stages().equalizer.Publications(), designs);
    ExpectSameState(StateOf(*Window), clicked);

    // Back to the file's own rate, as Ctrl+0 puts it.
    StageSettings ownRate = settings;
    // A pitch of 0 stands for the file's own rate; with no file open the label shows the output
    // rate, 44100.
    ownRate.pitchHz = 0;
    ASSERT_TRUE(Window->ApplySettings(ownRate, whyNot));
    EXPECT_EQ(Window->Playback().ChosenPlaybackRate(), 0);
    EXPECT_EQ(Window->PitchLabel()->text(), "44100");
}

// Ctrl+S in one window, Ctrl+L in a fresh one: the same controls, the same
// bits, through the same handlers.
TEST_F(PresetFile, SavedAndLoadedThroughTheMenuGivesWhatTheClicksGave) {
    ClickEverything();
    const StageSettings settings = Window->CurrentSettings();
    const WindowState clicked = StateOf(*Window);
    NextPath = QDir(TForm1::PresetFolder()).filePath("warm.eqpreset");
    Window->SaveSettingsAsPreset();
    ASSERT_TRUE(QFile::exists(NextPath)) << "the presets' folder is made when needed";
    EXPECT_TRUE(Messages.empty());

    CreateWindow();
    // LoadPreset asks the chooser again, and NextPath still names the file just saved.
    Window->LoadPreset();
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(Window->CurrentSettings(), settings);
    ExpectSameState(StateOf(*Window), clicked);
}

TEST_F(PresetFile, ARefusedPresetGetsOneBoxAndChangesNothing) {
    ClickEverything();
    NextPath = Dir.filePath("good.eqpreset");
    Window->SaveSettingsAsPreset();
    QFile good(NextPath);
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray text = good.readAll();
    good.close();
    // The corrupted cases below are made by replacing exactly these substrings; if the saved
    // format changed, a replacement would silently do nothing and its case would no longer test
    // anything.
    ASSERT_TRUE(text.contains("\"eqplayer-preset\": 1")) << text.constData();
    ASSERT_TRUE(text.contains("\"bands\": [14,")) << text.constData();
    ASSERT_TRUE(text.contains("\"decay\": 0.81")) << text.constData();

    QByteArray newer = text;
    newer.replace("\"eqplayer-preset\": 1", "\"eqplayer-preset\": 2");
    QByteArray outOfRange = text;
    outOfRange.replace("\"bands\": [14,", "\"bands\": [15,");
    QByteArray offTheSliders = text;
    // The decay slider at 81 saves 0.81, so 0.815 falls between two slider positions and no slider
    // value can reproduce it.
    offTheSliders.replace("\"decay\": 0.81", "\"decay\": 0.815");
    const struct {
        const char *name;
        QByteArray text;
        const char *why; // in the box
    } cases[] = {
        {"not a preset", "just some text\n", "damaged"},
        {"cut short", text.left(text.size() / 2), "damaged"},
        {"from a newer version", newer, "newer"},
        {"a band out of range", outOfRange, "not within -14 .. 14"},
        {"a decay no slider position gives", offTheSliders, "can't set the reverb decay"},
    };
    // A second round of clicks unticks the four boxes again and moves the controls away from the
    // saved preset, so any part of a refused preset that was still applied would show in the
    // comparison.
    ClickEverything();
    const StageSettings before = Window->CurrentSettings();
    const WindowState state = StateOf(*Window);
    const uint32_t designs = Window->Stages().equalizer.Publications();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so the count checks that this case alone produced exactly one box.
        Messages.clear();
        const QString path = Dir.filePath(QStringLiteral("%1.eqpreset").arg(c.name));
        ASSERT_TRUE(WriteTextFile(path, c.text));
        // Listed after the case's own file is written, so only a file created by the load itself
        // would make the lists differ.
        const QStringList files = QDir(Dir.path()).entryList(QDir::Files);
        EXPECT_FALSE(Window->LoadPresetFile(path));
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_TRUE(Messages[0].text.startsWith("Can't load the preset\r\n"))
            << Messages[0].text.toStdString();
        EXPECT_TRUE(Messages[0].text.contains(c.why)) << Messages[0].text.toStdString();
        EXPECT_TRUE(Messages[0].text.contains(path)) << "names the file";
        EXPECT_EQ(Window->CurrentSettings(), before);
        ExpectSameState(StateOf(*Window), state);
        EXPECT_EQ(Window->Stages().equalizer.Publications(), designs);
        EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), files) << "nothing written";
    }
}

} // namespace
