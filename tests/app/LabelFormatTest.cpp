// What the value labels show: pitch, delays, decays, band gains, CPU load,
// in the user's locale.
#include <QLabel>
#include <QLocale>
#include <QScrollBar>

#include "PlayerFixture.h"
#include "ValueFormat.h"

namespace {

// Every label is checked against C-locale text, so the default locale is pinned to C before the
// window exists and restored afterwards for later tests.
class LabelFormat : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        QLocale::setDefault(QLocale::c());
        CreateWindow();
    }
    void TearDown() override {
        PlayerFixture::TearDown();
        QLocale::setDefault(QLocale::system());
    }
};

// Each expected text is 100100 minus the position: 56000 gives 44100, and 100 gives 100000 with no
// group separator.
TEST_F(LabelFormat, PitchShowsTheRateAsAPlainInteger) {
    const struct {
        int position;
        const char *shown;
    } cases[] = {{100000, "100"}, {56000, "44100"}, {100, "100000"}, {99999, "101"}};
    for (const auto &c : cases) {
        Window->ScrollBar12->setValue(c.position);
        EXPECT_EQ(Window->Label26->text(), c.shown) << c.position;
    }
}

TEST_F(LabelFormat, PitchLabelKeepsItsNameUntilTheSliderMoves) {
    // Setting the position the bar already has emits no change, so the label keeps the text it was
    // given in the designer.
    Window->ScrollBar12->setValue(100); // its current position: no change
    EXPECT_EQ(Window->Label26->text(), "Label26");
}

// The shown delay is the position times 20, so position 5 gives "100 msecs"; both delay bars use
// the same mapping.
TEST_F(LabelFormat, DelaysShowMillisecondsWithTheirUnit) {
    const struct {
        int position;
        const char *shown;
    } cases[] = {{5, "100 msecs"}, {1, "20 msecs"}, {100, "2000 msecs"}, {0, "0 msecs"}};
    for (const auto &c : cases) {
        Window->ScrollBar13->setValue(c.position);
        Window->ScrollBar15->setValue(c.position);
        EXPECT_EQ(Window->Label29->text(), c.shown) << c.position;
        EXPECT_EQ(Window->Label33->text(), c.shown) << c.position;
    }
}

// The decay is the position divided by 100, so 50 shows "0.5" and 100 shows "1".
TEST_F(LabelFormat, DecaysShowTheFractionWithoutTrailingZeros) {
    const struct {
        int position;
        const char *shown;
    } cases[] = {{50, "0.5"}, {7, "0.07"}, {5, "0.05"}, {100, "1"}, {33, "0.33"}, {0, "0"}};
    for (const auto &c : cases) {
        Window->ScrollBar14->setValue(c.position);
        Window->ScrollBar16->setValue(c.position);
        EXPECT_EQ(Window->Label30->text(), c.shown) << c.position;
        EXPECT_EQ(Window->Label34->text(), c.shown) << c.position;
    }
}

// The locale is switched after the window exists, so labels must read the default locale each time
// they change; a whole number shows no separator.
TEST_F(LabelFormat, DecayUsesTheUsersDecimalSeparator) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Window->ScrollBar14->setValue(50);
    EXPECT_EQ(Window->Label30->text(), "0,5");
    Window->ScrollBar16->setValue(100);
    EXPECT_EQ(Window->Label34->text(), "1");
}

// The label shows minus the position, so -14 gives "14" and 14 gives "-14"; ScrollBar5 is not
// moved and its label is expected to read "0".
TEST_F(LabelFormat, BandGainsShowMinusPositionWithASignOnlyWhenNegative) {
    Window->ScrollBar1->setValue(-14);
    Window->ScrollBar10->setValue(14);
    Window->ScrollBar11->setValue(-100);
    EXPECT_EQ(Window->Label1->text(), "14");
    EXPECT_EQ(Window->Label10->text(), "-14");
    EXPECT_EQ(Window->Label11->text(), "100");
    EXPECT_EQ(Window->Label5->text(), "0");
}

TEST(GeneralFormat, RoundsToTheNearestTenThousandthTiesToEven) {
    const QLocale c = QLocale::c();
    const struct {
        double value;
        const char *shown;
    } cases[] = {{0.5, "0.5"},      {0.07, "0.07"},     {1.0, "1"},         {0.0, "0"},
                 {-0.0, "0"},       {16000.0, "16000"}, {31.0, "31"},       {0.12345, "0.1234"},
                 {0.00004, "0"},    {0.03125, "0.0312"}, {0.09375, "0.0938"}, {2.71828, "2.7183"},
                 {-1.5, "-1.5"},
                 {1234567.0, "1234567"}};
    for (const auto &x : cases)
        EXPECT_EQ(FormatGeneral4(x.value, c), x.shown) << x.value;
    // Even a locale that groups digits shows none here, yet its decimal separator is still used.
    EXPECT_EQ(FormatGeneral4(1234567.25, QLocale(QLocale::English, QLocale::UnitedStates)),
              "1234567.25");
    EXPECT_EQ(FormatGeneral4(0.25, QLocale(QLocale::French, QLocale::France)), "0,25");
}

// The load is rounded to four significant digits before one decimal is kept: 1234.56 becomes 1235
// and then "1235.0", and 99.96 becomes "100.0".
TEST(CpuFormat, ShowsExactlyOneDecimalAfterRoundingToFourDigits) {
    const QLocale c = QLocale::c();
    const struct {
        float load;
        const char *shown;
    } cases[] = {{7.86f, "7.9"}, {0.0f, "0.0"}, {100.0f, "100.0"}, {12.345f, "12.4"},
                 {0.04f, "0.0"}, {0.05f, "0.1"}, {3.0f, "3.0"}, {99.96f, "100.0"},
                 {1234.56f, "1235.0"}, {-2.0f, "-2.0"}};
    for (const auto &x : cases)
        EXPECT_EQ(FormatCpuLoad(x.load, c), x.shown) << x.load;
    EXPECT_EQ(FormatCpuLoad(7.86f, QLocale(QLocale::German, QLocale::Germany)), "7,9");
}

} // namespace
