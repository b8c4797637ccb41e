// The window as the user first sees it: every control's place, size,
// caption, range and start value, the tab order, and the labels that the
// creation handler fills in.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QFileDialog>
#include <QTest>
#include <QTimer>

#include "PlayerFixture.h"
#include "StageSet.h"

namespace {

class StartState : public PlayerFixture {
protected:
    // The assertion in SetUp stops the test before any checks if window creation ended its startup
    // early.
    void SetUp() override {
        PlayerFixture::SetUp();
        CreateWindow();
        ASSERT_FALSE(Window->StartupEnded());
    }
};

// A width of -1 means the width is not checked; a null caption is never compared, because scroll
// bars fall into none of the caption branches below.
struct ControlCase {
    const char *name;
    int left, top, width, height;
    const char *caption; // text, title or nullptr
};

// Labels size themselves to their text: for them only left, top and height
// are fixed, and the text must fit.
const ControlCase Controls[] = {
    {"GroupBox1", 408, 40, 97, 121, "GroupBox1"},
    {"RadioButton1", 8, 16, 81, 17, "All Up"},
    {"RadioButton2", 8, 56, 81, 17, "All Centered"},
    {"RadioButton3", 8, 96, 81, 17, "All Down"},
    {"CheckBox1", 8, 192, 105, 17, "Enable Equalizer"},
    {"Button3", 160, 192, 73, 25, "Open File"},
    {"Label23", 8, 216, -1, 13, "CPU Usage: "},
    {"Label24", 72, 216, -1, 13, "Label24"},
    {"CheckBox5", 8, 240, 97, 17, "Auto Gain"},
    {"CheckBox2", 344, 240, 97, 17, "Echo"},
    {"Label26", 256, 248, -1, 13, "Label26"},
    {"ScrollBar12", 264, 264, 16, 121, nullptr},
    {"Label25", 248, 392, -1, 13, "Pitch Control"},
    {"CheckBox4", 376, 272, 97, 17, "Echo mine"},
    {"Label27", 320, 296, -1, 13, "Msecs"},
    {"ScrollBar13", 360, 296, 121, 16, nullptr},
    {"Label29", 488, 296, -1, 13, "Label29"},
    {"Label28", 320, 320, -1, 13, "Decay:"},
    {"ScrollBar14", 360, 320, 121, 16, nullptr},
    {"Label30", 488, 320, -1, 13, "Label30"},
    {"CheckBox3", 376, 352, 97, 17, "Reverb"},
    {"Label31", 320, 376, -1, 13, "Msecs:"},
    {"ScrollBar15", 360, 376, 121, 16, nullptr},
    {"Label33", 488, 376, -1, 13, "Label33"},
    {"Label32", 320, 400, -1, 13, "Decay:"},
    {"ScrollBar16", 360, 400, 121, 16, nullptr},
    {"Label34", 488, 400, -1, 13, "Label34"},
    // The equalizer columns, with the captions FormCreate writes.
    {"ScrollBar1", 16, 40, 16, 121, nullptr},   {"ScrollBar2", 48, 40, 16, 121, nullptr},
    {"ScrollBar3", 80, 40, 16, 121, nullptr},   {"ScrollBar4", 112, 40, 16, 121, nullptr},
    {"ScrollBar5", 144, 40, 16, 121, nullptr},  {"ScrollBar6", 176, 40, 16, 121, nullptr},
    {"ScrollBar7", 208, 40, 16, 121, nullptr},  {"ScrollBar8", 240, 40, 16, 121, nullptr},
    {"ScrollBar9", 272, 40, 16, 121, nullptr},  {"ScrollBar10", 304, 40, 16, 121, nullptr},
    {"ScrollBar11", 376, 40, 16, 121, nullptr},
    {"Label1", 16, 16, -1, 13, "0"},   {"Label2", 48, 16, -1, 13, "0"},
    {"Label3", 80, 16, -1, 13, "0"},   {"Label4", 112, 16, -1, 13, "0"},
    {"Label5", 144, 16, -1, 13, "0"},  {"Label6", 176, 16, -1, 13, "0"},
    {"Label7", 208, 16, -1, 13, "0"},  {"Label8", 240, 16, -1, 13, "0"},
    {"Label9", 272, 16, -1, 13, "0"},  {"Label10", 304, 16, -1, 13, "0"},
    {"Label11", 368, 16, -1, 13, "0"},
    {"Label12", 16, 168, -1, 13, "31"},    {"Label13", 48, 168, -1, 13, "62"},
    {"Label14", 80, 168, -1, 13, "125"},   {"Label15", 112, 168, -1, 13, "250"},
    {"Label16", 144, 168, -1, 13, "500"},  {"Label17", 168, 168, -1, 13, "1000"},
    {"Label18", 200, 168, -1, 13, "2000"}, {"Label19", 232, 168, -1, 13, "4000"},
    {"Label20", 264, 168, -1, 13, "8000"}, {"Label21", 296, 168, -1, 13, "16000"},
    {"Label22", 360, 168, -1, 13, "Amplify Signal"},
};

// Besides these limits and the start value, every bar's single step and page step must both be 1.
struct RangeCase {
    const char *name;
    int minimum, maximum, value;
    Qt::Orientation orientation;
};

// The ten band bars run -14 to 14 and the amplification bar -100 to 100, all starting at 0;
// ScrollBar12 starts at its minimum, 100; the four effect bars are horizontal from 0 to 100.
const RangeCase Ranges[] = {
    {"ScrollBar1", -14, 14, 0, Qt::Vertical},    {"ScrollBar2", -14, 14, 0, Qt::Vertical},
    {"ScrollBar3", -14, 14, 0, Qt::Vertical},    {"ScrollBar4", -14, 14, 0, Qt::Vertical},
    {"ScrollBar5", -14, 14, 0, Qt::Vertical},    {"ScrollBar6", -14, 14, 0, Qt::Vertical},
    {"ScrollBar7", -14, 14, 0, Qt::Vertical},    {"ScrollBar8", -14, 14, 0, Qt::Vertical},
    {"ScrollBar9", -14, 14, 0, Qt::Vertical},    {"ScrollBar10", -14, 14, 0, Qt::Vertical},
    {"ScrollBar11", -100, 100, 0, Qt::Vertical}, {"ScrollBar12", 100, 100000, 100, Qt::Vertical},
    {"ScrollBar13", 0, 100, 0, Qt::Horizontal},  {"ScrollBar14", 0, 100, 0, Qt::Horizontal},
    {"ScrollBar15", 0, 100, 0, Qt::Horizontal},  {"ScrollBar16", 0, 100, 0, Qt::Horizontal},
};

TEST_F(StartState, WindowHasItsCaptionClientAreaAndNoChannel) {
    EXPECT_EQ(Window->windowTitle(), "Graphic Equalizer");
    EXPECT_EQ(Window->size(), QSize(572, 467));
    // A channel handle of 0 means no stream is open yet, and an empty Messages shows that startup
    // reported nothing to the user.
    EXPECT_EQ(Window->Playback().Channel(), 0u);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(StartState, EveryControlHasItsPlaceSizeAndCaption) {
    for (const ControlCase &c : Controls) {
        SCOPED_TRACE(c.name);
        QWidget *w = Window->findChild<QWidget *>(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->pos(), QPoint(c.left, c.top));
        EXPECT_EQ(w->height(), c.height);
        // A check box or radio button may grow past its listed width to fit its caption, but never
        // shrinks below that width.
        if (qobject_cast<QCheckBox *>(w) != nullptr || qobject_cast<QRadioButton *>(w) != nullptr) {
            // A caption that the stand-in font makes wider widens its button.
            EXPECT_EQ(w->width(), std::max(c.width, w->sizeHint().width()));
        } else if (c.width >= 0) {
            // Only fixed-width controls reach this check; labels carry -1 and size themselves to
            // their text.
            EXPECT_EQ(w->width(), c.width);
        }
        if (auto *label = qobject_cast<QLabel *>(w)) {
            EXPECT_EQ(label->text(), c.caption);
            // The label's width must cover its text's advance in the label's own font, otherwise
            // the caption is cut off.
            EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(label->text()))
                << "text is clipped";
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            EXPECT_EQ(button->text(), c.caption);
        } else if (auto *box = qobject_cast<QGroupBox *>(w)) {
            EXPECT_EQ(box->title(), c.caption);
        }
    }
    // These three are children of GroupBox1, so their positions in the table are relative to the
    // box, not to the window.
    for (const char *inBox : {"RadioButton1", "RadioButton2", "RadioButton3"})
        EXPECT_EQ(Window->findChild<QWidget *>(inBox)->parentWidget(), Window->GroupBox1) << inBox;
}

TEST_F(StartState, SlidersHaveTheirRangesStepsAndStartPositions) {
    for (const RangeCase &r : Ranges) {
        SCOPED_TRACE(r.name);
        auto *bar = Window->findChild<QScrollBar *>(r.name);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->minimum(), r.minimum);
        EXPECT_EQ(bar->maximum(), r.maximum);
        EXPECT_EQ(bar->value(), r.value);
        EXPECT_EQ(bar->orientation(), r.orientation);
        EXPECT_EQ(bar->singleStep(), 1);
        EXPECT_EQ(bar->pageStep(), 1);
        // Non-inverted bars keep their minimum at the top or left, so a vertical band bar at -14
        // stands at the top.
        EXPECT_FALSE(bar->invertedAppearance());
    }
}

TEST_F(StartState, ArrowKeysRaiseAHorizontalBarToTheRightAndMoveAVerticalBarDown) {
    // Right raises ScrollBar13 from 0 to 1, and its change handler rewrites Label29.
    QTest::keyClick(Window->ScrollBar13, Qt::Key_Right);
    EXPECT_EQ(Window->ScrollBar13->value(), 1);
    EXPECT_EQ(Window->Label29->text(), "20 msecs");
    // On a vertical bar, Down raises the value, and the band label then shows the negated value.
    QTest::keyClick(Window->ScrollBar1, Qt::Key_Down);
    EXPECT_EQ(Window->ScrollBar1->value(), 1);
    EXPECT_EQ(Window->Label1->text(), "-1");
}

TEST_F(StartState, NothingIsTickedOrSelected) {
    for (QCheckBox *box : {Window->CheckBox1, Window->CheckBox2, Window->CheckBox3,
                           Window->CheckBox4, Window->CheckBox5})
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    for (QRadioButton *radio : {Window->RadioButton1, Window->RadioButton2, Window->RadioButton3})
        EXPECT_FALSE(radio->isChecked()) << radio->objectName().toStdString();
}

TEST_F(StartState, TabOrderFollowsTheForm) {
    const QStringList expected = {"ScrollBar1", "ScrollBar2", "ScrollBar3", "ScrollBar4",
                                  "ScrollBar5", "ScrollBar6", "ScrollBar7", "ScrollBar8",
                                  "ScrollBar9", "ScrollBar10", "ScrollBar11", "Button3",
                                  "RadioButton1", "RadioButton2", "RadioButton3", "CheckBox1",
                                  "ScrollBar12", "CheckBox2", "CheckBox3", "ScrollBar13",
                                  "ScrollBar14", "CheckBox4", "ScrollBar15", "ScrollBar16",
                                  "CheckBox5"};
    QStringList actual;
    // The walk begins at ScrollBar1 and records exactly as many names as expected, skipping
    // widgets without tab focus; if the chain wraps to ScrollBar1 early, that name repeats and the
    // comparison fails.
    QWidget *w = Window->ScrollBar1;
    for (int i = 0; i < expected.size(); ++i) {
        actual << w->objectName();
        w = w->nextInFocusChain();
        // Stopping at ScrollBar1 ends the skipping once the chain has gone all the way round, so
        // the inner loop cannot run forever.
        while (w != Window->ScrollBar1 && (w->focusPolicy() & Qt::TabFocus) == 0)
            w = w->nextInFocusChain();
    }
    EXPECT_EQ(actual, expected);
}

TEST_F(StartState, EffectParametersHoldTheirStartValuesWhateverTheSlidersShow) {
    // A previous window may have moved its own; a new window starts from them.
    Window->ScrollBar13->setValue(7);
    Window->ScrollBar16->setValue(9);
    // Destroying the first window and creating a second checks that slider moves made in one
    // window are not carried into the next window's stage parameters.
    Window.reset();
    CreateWindow();
    EXPECT_EQ(Window->ScrollBar13->value(), 0);
    const StageSet &stages = Window->Stages();
    // The echo and the reverb each start at a 100 ms delay and a 0.5 decay, whatever value the
    // previous window's sliders held.
    EXPECT_EQ(stages.delayEcho.EchoDelayMs.load(), 100);
    EXPECT_EQ(stages.delayEcho.EchoDecay.load(), 0.5);
    EXPECT_EQ(stages.reverb.ReverbDelayMs.load(), 100);
    EXPECT_EQ(stages.reverb.ReverbDecay.load(), 0.5);
    const int32_t tapMs[] = {20, 30, 34, 25, 30, 20};
    const double tapGain[] = {0.6, 0.63, 0.61, 0.62, 0.61, 0.64};
    // The loop reads ReverbTapCount entries from each table, so that count must not exceed the six
    // values listed here.
    for (int k = 0; k < ReverbTapCount; ++k) {
        EXPECT_EQ(stages.reverb.ReverbTapMs[k], tapMs[k]);
        EXPECT_EQ(stages.reverb.ReverbTapGain[k], tapGain[k]);
    }
}

TEST_F(StartState, CpuMeterWritesItsLabelFromTheFirstTick) {
    // Until the timer's first tick the label keeps its design-time caption; the wait below allows
    // up to ten seconds for a tick to overwrite it.
    EXPECT_EQ(Window->Label24->text(), "Label24");
    EXPECT_EQ(Window->Timer1->interval(), 250);
    EXPECT_TRUE(Window->Timer1->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Window->Label24->text() != "Label24"; }, 10000))
        << "no tick wrote the label";
}

TEST_F(StartState, OpenDialogOffersPlayableFilesFirst) {
    const QStringList filters = Window->OpenDialog1->nameFilters();
    // Two filters: all playable formats, offered first and selected, and then every file.
    ASSERT_EQ(filters.size(), 2);
    // Every format the engine plays; the first eight are the original list.
    EXPECT_EQ(filters[0],
              "playable files (*.mo3 *.xm *.mod *.s3m *.it *.mtm *.mp3 *.wav *.flac "
              "*.ogg *.oga *.opus *.aif *.aiff *.aifc *.mp2 *.w64 *.rf64 *.caf *.au *.snd "
              "*.voc *.paf *.avr)");
    EXPECT_EQ(filters[1], "All files (*)");
    EXPECT_EQ(Window->OpenDialog1->selectedNameFilter(), filters[0]);
    // ExistingFile mode lets the dialog accept only one file that already exists.
    EXPECT_EQ(Window->OpenDialog1->fileMode(), QFileDialog::ExistingFile);
}

TEST_F(StartState, ClosingTheWindowFreesTheDevice) {
    // Destroying the window must release the sound engine; BASS_Init returns nonzero only when the
    // device can be opened again, and BASS_Free releases it so later tests can open it in turn.
    Window.reset();
    // The device is free again: it can be opened anew.
    EXPECT_NE(BASS_Init(0, 44100, 0, nullptr, nullptr), 0);
    BASS_Free();
}

} // namespace
