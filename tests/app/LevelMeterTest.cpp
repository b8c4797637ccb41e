// The output level meter and its clip light, on the silent device (which
// runs the engine's thread at the pace of real time). Time for the meter is
// a clock the test sets; the test waits only for the engine to have played.
#include <QCheckBox>
#include <QPaintEvent>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <utility>
#include <vector>

#include "LevelMeter.h"
#include "PlayerFixture.h"
#include "TestAudioFiles.h"

namespace {

class LevelMeterTest : public PlayerWindowTest {
protected:
    void SetUp() override {
        PlayerWindowTest::SetUp();
        Meter = Window->LevelMeter1;
        Meter->SetClock([this] { return NowMs; });
        // What the meter reads, seen by the test as well.
        Meter->SetLevelSource([this](BASS_OUTPUTLEVELS &levels) {
            const bool ok = BASS_GetOutputLevels(&levels) != 0;
            if (ok && levels.frames > 0) {
                LastRead = levels;
                ++Reads;
            }
            // Silence read, or nothing at all (the engine rests once nothing
            // plays), several times in a row: longer than a block takes.
            const bool quiet = ok && (levels.frames == 0 || levels.peak == 0);
            QuietReads = quiet ? QuietReads + 1 : 0;
            return ok;
        });
    }
    // Polls (through the meter's own timer and directly) until cond holds,
    // for at most ten seconds of real time.
    template <typename F> bool PollUntil(F cond) {
        for (int i = 0; i < 500 && !cond(); ++i) {
            QTest::qWait(20);
            Meter->Poll();
        }
        return cond();
    }
    // Plays a half-scale 1 kHz sine of half a second to its end, and on until
    // the meter has read silence (or nothing, the engine resting) after it:
    // nothing more of the file can come.
    void PlayHalfScaleSineToItsEnd() {
        const QString tone = TempPath("sine.wav");
        ASSERT_TRUE(WriteToneWav(tone, 0.5, 1000.0, 16384));
        OpenThroughDialog(tone);
        ASSERT_NE(Window->Playback().Channel(), 0u);
        ASSERT_TRUE(PollUntil([this] {
            return BASS_ChannelIsActive(Window->Playback().Channel()) == BASS_ACTIVE_STOPPED;
        }));
        QuietReads = 0;
        ASSERT_TRUE(PollUntil([this] { return QuietReads >= 6; }));
    }

    // The meter reads next instead of the engine's levels; the window is shown.
    void ShowWithFixedLevels(BASS_OUTPUTLEVELS &next) {
        Meter->SetLevelSource([&next](BASS_OUTPUTLEVELS &levels) {
            levels = next;
            return true;
        });
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }

    LevelMeter *Meter = nullptr;
    int64_t NowMs = 1000000;
    BASS_OUTPUTLEVELS LastRead{};
    int QuietReads = 0;
    int Reads = 0;
};

TEST_F(LevelMeterTest, ClipLightLightsForAClippingInputAndGoesOutAfterASecond) {
    // "All Up" lifts 1 kHz by 8.6 dB: a half-scale sine runs into the limit.
    Window->CheckBox1->click();
    Window->RadioButton1->click();
    bool litWhilePlaying = false;
    const QString tone = TempPath("sine.wav");
    ASSERT_TRUE(WriteToneWav(tone, 0.5, 1000.0, 16384));
    OpenThroughDialog(tone);
    ASSERT_TRUE(PollUntil([&] { return litWhilePlaying = litWhilePlaying || Meter->ClipLit(); }));
    EXPECT_NE(Meter->accessibleDescription().indexOf("clipping"), -1);
    ASSERT_TRUE(PollUntil([this] {
        return BASS_ChannelIsActive(Window->Playback().Channel()) == BASS_ACTIVE_STOPPED;
    }));
    QuietReads = 0;
    ASSERT_TRUE(PollUntil([this] { return QuietReads >= 6; }));
    // The last clipped sample was read at NowMs at the latest.
    NowMs += 999;
    Meter->Poll();
    EXPECT_TRUE(Meter->ClipLit());
    NowMs += 1;
    Meter->Poll();
    EXPECT_FALSE(Meter->ClipLit());
    EXPECT_EQ(Meter->accessibleDescription().indexOf("clipping"), -1);
}

TEST_F(LevelMeterTest, ShowsPeakAndRmsOfWhatIsPlayedAndStaysDarkBelowTheLimit) {
    ASSERT_NO_FATAL_FAILURE(PlayHalfScaleSineToItsEnd());
    EXPECT_GT(Reads, 0);
    EXPECT_FALSE(Meter->ClipLit());
    // The clock has not moved: the bar still holds the loudest reading.
    EXPECT_NEAR(Meter->PeakDb(), 20 * std::log10(16384.0 / 32768), 0.01);
    EXPECT_NEAR(Meter->RmsDb(), 20 * std::log10(16384.0 / std::sqrt(2.0) / 32768), 0.2);
    // Silence lets it fall at its pace.
    NowMs += 500;
    Meter->Poll();
    EXPECT_NEAR(Meter->PeakDb(), -6.02 - 0.5 * LevelMeter::FallDbPerSecond, 0.01);
    NowMs += 10000;
    Meter->Poll();
    EXPECT_EQ(Meter->PeakDb(), LevelMeter::FloorDb);
    EXPECT_EQ(Meter->RmsDb(), LevelMeter::FloorDb);
    EXPECT_EQ(Meter->accessibleDescription(), "peak silent, RMS silent");
}

// A reading of 1000 frames with the given peak, RMS and clipped samples.
BASS_OUTPUTLEVELS Reading(uint16_t peak, double rms, uint32_t clipped = 0) {
    BASS_OUTPUTLEVELS l{};
    l.frames = 1000;
    l.peak = peak;
    l.sumSquares = static_cast<uint64_t>(rms * rms * 2 * 1000);
    l.clipped = clipped;
    return l;
}

// The meter's own thread (on an X display) copies the bar's and the light's
// pixels from their images; Qt's painting of them is the reference.
TEST_F(LevelMeterTest, CopiesTheSamePixelsAsQtPaints) {
    BASS_OUTPUTLEVELS next{};
    ASSERT_NO_FATAL_FAILURE(ShowWithFixedLevels(next));
    const QRect bar = Meter->BarRect(), light = Meter->LightRect();
    // The whole of both, rows of the bar, and strips of columns along it
    // (through the ends of the lit part, the peak line and the scale).
    std::vector<QRegion> regions = {QRegion(bar) + light, QRect(bar.left(), bar.top() + 9, bar.width(), 4),
                                    QRect(light.left() + 3, light.top() + 2, 5, 5)};
    for (int x = bar.left(); x < bar.right(); x += 5)
        regions.push_back(QRect(x, bar.top(), 3, bar.height()));
    const struct {
        const char *what;
        BASS_OUTPUTLEVELS levels;
    } cases[] = {
        {"silent", BASS_OUTPUTLEVELS{}},
        {"quiet: a few pixels lit", Reading(120, 80)},
        {"green with a white peak line", Reading(16384, 11585)},
        {"a peak line over the -36 dB scale mark", Reading(519, 200)},
        {"amber with a red peak line at the end", Reading(32767, 30000)},
        {"the clip light lit", Reading(32767, 20000, 1)},
    };
    const QImage black = [&] {
        QImage image(bar.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        return image;
    }();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        next = c.levels;
        NowMs += 2000; // the bar falls to each reading
        Meter->Poll();
        const QImage whole = Meter->PictureOf(regions[0], true);
        EXPECT_NE(whole.copy(bar), black) << "nothing copied";
        for (const QRegion &region : regions) {
            const QRect r = region.boundingRect();
            SCOPED_TRACE(QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString());
            EXPECT_EQ(Meter->PictureOf(region, true), Meter->PictureOf(region, false));
        }
    }
}

// Records the paint events of a window and of everything in it.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget *window) {
        window->installEventFilter(this);
        for (QWidget *w : window->findChildren<QWidget *>())
            w->installEventFilter(this);
    }
    std::vector<std::pair<QObject *, QRegion>> paints;
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            paints.emplace_back(watched, static_cast<QPaintEvent *>(event)->region());
        return false;
    }
};

// The meter's own reading of the levels replaced by fixed ones; its timer
// reads the same levels, which change nothing while the clock stands still.
TEST_F(LevelMeterTest, ReadsWhilePlayingAndSeenAndRepaintsOnlyWhatChanged) {
    BASS_OUTPUTLEVELS next{};
    ASSERT_NO_FATAL_FAILURE(ShowWithFixedLevels(next));
    EXPECT_EQ(Meter->PollTimer->interval(), 33);
    EXPECT_FALSE(Meter->PollTimer->isActive()) << "nothing plays";

    const QString tone = TempPath("long.wav");
    ASSERT_TRUE(WriteToneWav(tone, 20.0, 1000.0, 8000));
    OpenThroughDialog(tone);
    ASSERT_EQ(Window->Playback().PlaybackState(), Transport::State::Playing);
    EXPECT_TRUE(Meter->PollTimer->isActive()) << "playing, window seen";

    // The CPU label's own ticks repaint it now and then; they are not watched here.
    Window->Timer1->stop();
    // What opening the file had the window repaint (the response view, for
    // the new channel) is painted before the meter's readings are watched.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    PaintRecorder recorder(Window.get());
    const QRegion bar = Meter->BarRect(), text = Meter->TextRect(), light = Meter->LightRect();
    const QRect barRect = Meter->BarRect();
    // Each reading in turn, a while after the last one, with the parts of
    // the meter it must repaint. The figures are written anew once a
    // quarter of a second has passed since they were last written.
    const int64_t figures = LevelMeter::FiguresIntervalMs;
    // The RMS whose end falls px pixels along the bar (not rounded).
    auto rmsAt = [inner = barRect.width() - 1](double px) {
        return 32768 * std::pow(10.0, (px / inner * -LevelMeter::FloorDb + LevelMeter::FloorDb) / 20);
    };
    struct Case {
        const char *what;
        int64_t afterMs;
        BASS_OUTPUTLEVELS levels;
        QRegion within;   // what it may repaint (empty: nothing)
        QRegion includes; // what it must repaint
    } cases[] = {
        {"a first level", figures, Reading(16384, 11585), bar + text, text},
        {"the same level again", figures, Reading(16384, 11585), QRegion(), QRegion()},
        {"a level no pixel and no figure shows", figures, Reading(16385, 11586), QRegion(), QRegion()},
        {"an RMS past the edge of the end's pixel but within a pixel of it", 0,
         Reading(16385, rmsAt(172.9)), QRegion(), QRegion()},
        {"a louder RMS: the bar's new part and the figures", figures, Reading(16384, 13000),
         QRegion(
             QRect(barRect.left() + 150, barRect.top(), barRect.width() - 150, barRect.height())) +
             text,
         text},
        {"a louder RMS soon after: the bar's new part, the figures wait", 0, Reading(16384, 15000),
         QRegion(QRect(barRect.left() + 150, barRect.top(), barRect.width() - 150, barRect.height())),
         QRect(barRect.left() + 176, barRect.top(), 1, 1)},
        {"a clipped sample: the light at once", 0, Reading(32767, 15000, 1), bar + light, light},
        {"and then the figures", figures, Reading(32767, 15000, 1), text, text},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        next = c.levels;
        recorder.paints.clear();
        NowMs += c.afterMs;
        Meter->Poll();
        const QRegion asked = Meter->LastChange();
        EXPECT_TRUE(asked.subtracted(c.within).isEmpty()) << "repaints more than it changed";
        EXPECT_TRUE(c.includes.subtracted(asked).isEmpty()) << "leaves a change unpainted";
        if (asked.isEmpty()) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            EXPECT_TRUE(recorder.paints.empty());
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.paints.empty(); }));
        // Only the meter paints, and only what it asked for (a repaint
        // asked for by a reading that changed nothing would show here).
        for (const auto &[widget, region] : recorder.paints) {
            EXPECT_EQ(widget, Meter) << widget->objectName().toStdString();
            EXPECT_TRUE(region.subtracted(c.within).isEmpty());
        }
    }

    // Paused: reading goes on until the bar has fallen and the light has
    // gone out, then stops.
    Window->Playback().Pause();
    next = BASS_OUTPUTLEVELS{};
    EXPECT_TRUE(Meter->PollTimer->isActive()) << "the bar still falls";
    NowMs += 10000;
    Meter->Poll();
    EXPECT_EQ(Meter->PeakDb(), LevelMeter::FloorDb);
    EXPECT_FALSE(Meter->ClipLit());
    EXPECT_FALSE(Meter->PollTimer->isActive()) << "paused and settled";
    recorder.paints.clear();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.paints.empty(); }))
        << "the fall to the floor is drawn";
    recorder.paints.clear();
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.paints.empty()) << "no repaint while paused";

    // Playing again; a hidden or minimised window is not read for.
    Window->Playback().Play();
    EXPECT_TRUE(Meter->PollTimer->isActive());
    Window->hide();
    EXPECT_FALSE(Meter->PollTimer->isActive()) << "hidden";
    Window->show();
    EXPECT_TRUE(Meter->PollTimer->isActive()) << "shown again";
    Window->setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(Meter->PollTimer->isActive()) << "minimised";
    Window->setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(Meter->PollTimer->isActive()) << "restored";
}

} // namespace
