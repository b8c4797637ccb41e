// The output level meter and its clip light, on the silent device (which
// runs the engine's thread at the pace of real time). Time for the meter is
// a clock the test sets; the test waits only for the engine to have played.
#include <QCheckBox>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <cmath>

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

TEST_F(LevelMeterTest, ReadsThirtyTimesASecond) {
    EXPECT_EQ(Meter->PollTimer->interval(), 33);
    EXPECT_TRUE(Meter->PollTimer->isActive());
}

} // namespace
