// The three presets move only the band sliders that differ from the preset,
// and each move publishes a new combined filter once (at an amplification
// low enough for every step to be stable).
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>

#include "EQFilters.h"
#include "PlayerFixture.h"
#include "StageSet.h"

namespace {

// Each test starts from a freshly created window on top of the fixture's own setup, so every case
// below begins with all ten band sliders, the amplification slider and the published filter at
// their start values.
class Preset : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        CreateWindow();
    }
    // Maps a zero-based band index to its slider by object name: index 0 finds ScrollBar1 and
    // index 9 finds ScrollBar10.
    QScrollBar *Band(int i) const {
        return Window->findChild<QScrollBar *>(QStringLiteral("ScrollBar%1").arg(i + 1));
    }
    // The window's own equalizer.
    const Equalizer &Eq() const { return Window->Stages().equalizer; }
};

// One press of a preset button: expectedRecombinations is the number of bands whose start position
// differs from expectedPosition, since only those sliders move and publish.
struct PresetCase {
    const char *name;
    std::vector<int> startPositions; // ScrollBar1..10
    int button;                      // 1 All Up, 2 All Centered, 3 All Down
    int expectedPosition;
    int expectedRecombinations;
};

const std::vector<int> Centred(10, 0);
const std::vector<int> AllTop(10, -14);
const std::vector<int> AllBottom(10, 14);
// For Mixed, -14 appears at indices 0, 1, 2 and 7, 0 at 3, 5, 8 and 9, and 14 only at 6, which
// gives the 6, 6 and 9 moves expected below.
const std::vector<int> Mixed = {-14, -14, -14, 0, 3, 0, 14, -14, 0, 0};

const PresetCase Cases[] = {
    {"up from start", Centred, 1, -14, 10},
    {"centred from start", Centred, 2, 0, 0},
    {"down from start", Centred, 3, 14, 10},
    {"up when all are up", AllTop, 1, -14, 0},
    {"down when all are down", AllBottom, 3, 14, 0},
    {"up from mixed", Mixed, 1, -14, 6},
    {"centred from mixed", Mixed, 2, 0, 6},
    {"down from mixed", Mixed, 3, 14, 9},
};

TEST_F(Preset, RecombinesOnceForEachSliderThatMoves) {
    for (const PresetCase &c : Cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 10; ++i)
            Band(i)->setValue(c.startPositions[i]);
        // The amplification is read only after this slider is set, so the final check proves that
        // the press itself leaves the amplification unchanged.
        Window->ScrollBar11->setValue(50);
        const double amplification = Eq().PublishedCombined().Amplification;

        // Unsigned subtraction gives the right count even if the counter wraps between the two
        // reads; the cast then allows comparison with an int.
        const uint32_t before = Eq().Publications();
        QRadioButton *buttons[] = {Window->RadioButton1, Window->RadioButton2, Window->RadioButton3};
        // Buttons are numbered 1 to 3, so the case's button value minus one indexes this array.
        buttons[c.button - 1]->click();
        EXPECT_EQ(static_cast<int>(Eq().Publications() - before), c.expectedRecombinations);

        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(Band(i)->value(), c.expectedPosition) << "band " << i;
            // A band label shows the negated slider position: position -14 reads "14".
            EXPECT_EQ(Window->findChild<QLabel *>(QStringLiteral("Label%1").arg(i + 1))->text(),
                      QString::number(-c.expectedPosition));
        }
        EXPECT_EQ(Window->ScrollBar11->value(), 50);
        EXPECT_EQ(Window->Label11->text(), "-50");
        EXPECT_EQ(Eq().PublishedCombined().Amplification, amplification);
    }
}

TEST_F(Preset, AllDownGivesTheFilterOfAllBandsAtMinus14) {
    Window->RadioButton3->click();
    const CombinedCoefficients viaPreset = Eq().PublishedCombined();
    // The same design made directly from the positions.
    EQFilters bank;
    for (int i = 0; i < 10; ++i)
        bank.SetBand(i, 1.4, -14.0);
    bank.CombineBands(1.0);
    const CombinedCoefficients direct = bank.PublishedCombined();
    EXPECT_EQ(viaPreset.TwoAlpha, direct.TwoAlpha);
    EXPECT_EQ(viaPreset.TwoBeta, direct.TwoBeta);
    EXPECT_EQ(viaPreset.TwoGamma, direct.TwoGamma);
    EXPECT_EQ(viaPreset.Amplification, 0.9999);
}

TEST_F(Preset, AmplificationSliderSetsTheStoredAmplification) {
    const struct {
        int position;
        double amplification;
    } cases[] = {{-100, 4.9995}, {-50, 2.9997}, {0, 0.9999}, {50, 0.59994}, {100, 0.19998}};
    for (const auto &c : cases) {
        Window->ScrollBar11->setValue(c.position);
        EXPECT_NEAR(Eq().PublishedCombined().Amplification, c.amplification, 1e-12) << c.position;
    }
}

TEST_F(Preset, StartUpDesignsACentredFilter) {
    // With every band at zero the three combined coefficients are exactly zero, leaving only the
    // 0.9999 amplification.
    const CombinedCoefficients start = Eq().PublishedCombined();
    EXPECT_EQ(start.TwoAlpha, 0.0);
    EXPECT_EQ(start.TwoBeta, 0.0);
    EXPECT_EQ(start.TwoGamma, 0.0);
    EXPECT_EQ(start.Amplification, 0.9999);
}

} // namespace
