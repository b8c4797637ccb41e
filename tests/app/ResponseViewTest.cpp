// The equalizer's response view: where it is, that it draws the filter in
// force after every slider change (and repaints before the next frame), that
// it is faint while the equalizer is off, that it shows a held unstable
// setting, and what it tells assistive technology.
#include <QApplication>
#include <QCheckBox>
#include <QAction>
#include <QImage>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include <functional>

#include "EQFilters.h"
#include "StageSet.h"
#include "FilterResponse.h"
#include "LevelMeter.h"
#include "PlayerFixture.h"
#include "ResponseView.h"

namespace {

class ResponseViewTest : public PlayerWindowTest {
public:
    QScrollBar *Band(int i) const { return Window->findChild<QScrollBar *>(QStringLiteral("ScrollBar%1").arg(i + 1)); }
    // The window's own equalizer.
    const Equalizer &Eq() const { return Window->Stages().equalizer; }

protected:
    void ShowWindow() {
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }
    // Whether the view's last drawing has a pixel of the curve's full colour.
    bool HasFullInk(const QImage &image) const {
        const QRgb ink = Window->ResponseView1->palette().color(QPalette::Highlight).rgb();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == ink)
                    return true;
        return false;
    }
};

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST_F(ResponseViewTest, ViewAndMeterSitInTheFreeAreaOverNoControl) {
    EXPECT_EQ(Window->ResponseView1->geometry(), QRect(8, 268, 232, 186));
    const QRect meter = Window->LevelMeter1->geometry();
    EXPECT_EQ(meter.topLeft(), QPoint(320, 428));
    EXPECT_LE(meter.width(), 244);
    EXPECT_LE(meter.height(), 30);
    EXPECT_EQ(Window->size(), QSize(572, 467));
    EXPECT_TRUE(QRect(QPoint(0, 0), Window->size()).contains(meter));
    for (QWidget *w : Window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w == Window->ResponseView1 || w == Window->LevelMeter1 || w->isWindow())
            continue;
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_FALSE(w->geometry().intersects(Window->ResponseView1->geometry()));
        EXPECT_FALSE(w->geometry().intersects(meter));
    }
    // Neither takes the keyboard focus: the form's tab order is untouched.
    EXPECT_EQ(Window->ResponseView1->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(Window->LevelMeter1->focusPolicy(), Qt::NoFocus);
}

struct SliderStep {
    const char *name;
    std::function<void(ResponseViewTest &, TForm1 &)> act;
    bool held; // an unstable setting: the filter before it stays in force
};

TEST_F(ResponseViewTest, DrawsTheFilterInForceAfterEverySliderChange) {
    const SliderStep steps[] = {
        {"start", [](ResponseViewTest &, TForm1 &) {}, false},
        {"125 Hz +12", [](ResponseViewTest &t, TForm1 &) { t.Band(2)->setValue(-12); }, false},
        {"and 8 kHz -5", [](ResponseViewTest &t, TForm1 &) { t.Band(8)->setValue(5); }, false},
        {"amplification 30", [](ResponseViewTest &, TForm1 &w) { w.ScrollBar11->setValue(-30); }, false},
        {"All Up at 30", [](ResponseViewTest &, TForm1 &w) { w.RadioButton1->click(); }, true},
        {"All Down", [](ResponseViewTest &, TForm1 &w) { w.RadioButton3->click(); }, false},
        {"amplification -100", [](ResponseViewTest &, TForm1 &w) { w.ScrollBar11->setValue(100); }, false},
    };
    for (const SliderStep &step : steps) {
        SCOPED_TRACE(step.name);
        step.act(*this, *Window);
        const CombinedCoefficients inForce = Eq().PublishedCombined();
        const CombinedCoefficients &shown = Window->ResponseView1->Filter();
        EXPECT_EQ(shown.TwoAlpha, inForce.TwoAlpha);
        EXPECT_EQ(shown.TwoBeta, inForce.TwoBeta);
        EXPECT_EQ(shown.TwoGamma, inForce.TwoGamma);
        EXPECT_EQ(shown.Amplification, inForce.Amplification);
        const std::vector<ResponsePoint> table = CombinedResponseTable(inForce);
        const std::vector<ResponsePoint> &curve = Window->ResponseView1->Curve();
        ASSERT_EQ(curve.size(), table.size());
        for (size_t i = 0; i < table.size(); ++i)
            EXPECT_EQ(curve[i].db, table[i].db) << "at " << table[i].hz << " Hz";
        EXPECT_EQ(Window->ResponseView1->HeldShown(), step.held);
        EXPECT_EQ(Eq().CombinedFilterHeld(), step.held);
    }
}

TEST_F(ResponseViewTest, DescriptionGivesThePeak) {
    EXPECT_EQ(Window->ResponseView1->accessibleName(), "Equalizer response");
    Band(2)->setValue(-12); // 125 Hz at +12
    EXPECT_EQ(Window->ResponseView1->PeakText(), "peak +7.2 dB at 5.4 kHz");
    EXPECT_EQ(Window->ResponseView1->accessibleDescription(), "peak +7.2 dB at 5.4 kHz (equalizer off)");
    Window->CheckBox1->click();
    EXPECT_EQ(Window->ResponseView1->accessibleDescription(), "peak +7.2 dB at 5.4 kHz");
    Window->RadioButton1->click();
    EXPECT_EQ(Window->ResponseView1->accessibleDescription(), "peak +15.9 dB at 4.6 kHz");
    EXPECT_EQ(Window->LevelMeter1->accessibleName(), "Output level");
}

TEST_F(ResponseViewTest, RepaintsOnASliderChangeBeforeTheNextFrame) {
    ShowWindow();
    PaintCounter counter;
    Window->ResponseView1->installEventFilter(&counter);
    const QImage before = Window->ResponseView1->grab().toImage();
    QApplication::processEvents();
    const int paintsBefore = counter.paints;

    // As a user does it: a key on the focused slider.
    Band(5)->setFocus();
    QTest::keyClick(Band(5), Qt::Key_Up);
    ASSERT_EQ(Band(5)->value(), -1);
    // One pass of the event loop paints the next frame, the view included.
    QApplication::processEvents();
    EXPECT_GT(counter.paints, paintsBefore);
    EXPECT_NE(Window->ResponseView1->grab().toImage(), before);
    Window->ResponseView1->removeEventFilter(&counter);
}

TEST_F(ResponseViewTest, CurveIsFaintWhileTheEqualizerIsOff) {
    Window->RadioButton1->click();
    EXPECT_TRUE(Window->ResponseView1->Faint());
    EXPECT_FALSE(HasFullInk(Window->ResponseView1->grab().toImage()));
    Window->CheckBox1->click();
    EXPECT_FALSE(Window->ResponseView1->Faint());
    EXPECT_TRUE(HasFullInk(Window->ResponseView1->grab().toImage()));
    Window->CheckBox1->click();
    EXPECT_TRUE(Window->ResponseView1->Faint());
}

TEST_F(ResponseViewTest, AnUnstableSettingShowsTheFilterHeldInForce) {
    Band(5)->setValue(-14); // 1 kHz at +14
    Window->ScrollBar11->setValue(-26);
    const std::vector<ResponsePoint> stable = Window->ResponseView1->Curve();
    EXPECT_FALSE(Window->ResponseView1->HeldShown());
    const QImage beforeHeld = Window->ResponseView1->grab().toImage();

    Window->ScrollBar11->setValue(-27); // one step too far: the recursion would run away
    ASSERT_TRUE(Eq().CombinedFilterHeld());
    EXPECT_TRUE(Window->ResponseView1->HeldShown());
    const std::vector<ResponsePoint> &held = Window->ResponseView1->Curve();
    ASSERT_EQ(held.size(), stable.size());
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(held[i].db, stable[i].db);
    EXPECT_NE(Window->ResponseView1->accessibleDescription().indexOf("unstable setting: filter held"), -1);
    EXPECT_NE(Window->ResponseView1->grab().toImage(), beforeHeld); // the line is drawn

    Window->ScrollBar11->setValue(0);
    EXPECT_FALSE(Window->ResponseView1->HeldShown());
}

// The context menu's two equalizer items switch the stage's mode; in the
// accurate mode the view draws the cascade in force, on a scale that holds
// -14 dB, and follows the sliders as before.
TEST_F(ResponseViewTest, ContextMenuSwitchesToTheAccurateCascadeAndTheViewDrawsIt) {
    QList<QAction *> items;
    for (QAction *action : Window->ContextMenu()->actions())
        if (action->text().startsWith("Equalizer: "))
            items.append(action);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Equalizer: as specified");
    EXPECT_EQ(items[1]->text(), "Equalizer: ten accurate bands");
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(items[1]->isChecked());
    EXPECT_EQ(Window->Stages().EqualizerModeInForce(), EqualizerMode::Combined);

    Band(2)->setValue(-12); // 125 Hz at +12
    items[1]->trigger();
    EXPECT_EQ(Window->Stages().EqualizerModeInForce(), EqualizerMode::Accurate);
    EXPECT_TRUE(Window->ResponseView1->AccurateShown());
    EXPECT_EQ(Window->ResponseView1->ScaleBottomDb(), -18);
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        const CascadeCoefficients inForce = Eq().Accurate.Published();
        const std::vector<ResponsePoint> table = CascadeResponseTable(inForce);
        const std::vector<ResponsePoint> &curve = Window->ResponseView1->Curve();
        ASSERT_EQ(curve.size(), table.size());
        for (size_t i = 0; i < table.size(); ++i)
            EXPECT_EQ(curve[i].db, table[i].db) << "at " << table[i].hz << " Hz";
        Window->RadioButton3->click(); // All Down: -14 at every centre
    }
    EXPECT_NEAR(CascadeResponseDb(Window->ResponseView1->Cascade(), 1000), -14, 1.0);
    EXPECT_NE(Window->ResponseView1->grab().toImage(), QImage());

    // The menu opened again shows the mode in force.
    Window->ContextMenu()->popup(Window->mapToGlobal(QPoint(150, 240)));
    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_FALSE(items[0]->isChecked());
    Window->ContextMenu()->hide();
    items[0]->trigger();
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(items[1]->isChecked());
    EXPECT_EQ(Window->Stages().EqualizerModeInForce(), EqualizerMode::Combined);
    EXPECT_FALSE(Window->ResponseView1->AccurateShown());
    EXPECT_EQ(Window->ResponseView1->Filter().TwoAlpha, Eq().PublishedCombined().TwoAlpha);
}

} // namespace
