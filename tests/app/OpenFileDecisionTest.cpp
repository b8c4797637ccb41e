// Opening a file re-applies every ticked effect and a moved pitch slider to
// the new channel; unticked effects and an untouched pitch slider are left
// alone.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>

#include "AutoGain.h"
#include "DelayEcho.h"
#include "Echo.h"
#include "EqualizerStage.h"
#include "PlayerFixture.h"
#include "Reverb.h"
#include "TestAudioFiles.h"

namespace {

class OpenFileDecision : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        CreateWindow();
        Noise = TempPath("noise.wav");
        ASSERT_TRUE(WriteNoiseWav(Noise, 20.0));
    }
    QString Noise;
};

TEST_F(OpenFileDecision, TickedEffectsFollowANewFile) {
    OpenThroughDialog(Noise);
    const HCHANNEL first = Window->Playback().Channel();
    for (QCheckBox *box : {Window->CheckBox2, Window->CheckBox4, Window->CheckBox3, Window->CheckBox5})
        box->click();
    const HDSP echo = EchoHandle, delay = DelayEchoHandle, reverb = ReverbHandle,
               gain = AutoGainHandle;

    OpenThroughDialog(Noise);
    const HCHANNEL second = Window->Playback().Channel();
    ASSERT_NE(second, 0u);
    ASSERT_NE(second, first);
    // New registrations on the new channel (handles are never reused).
    for (HDSP *handle : {&EchoHandle, &DelayEchoHandle, &ReverbHandle, &AutoGainHandle})
        EXPECT_NE(*handle, 0u);
    EXPECT_NE(EchoHandle, echo);
    EXPECT_NE(DelayEchoHandle, delay);
    EXPECT_NE(ReverbHandle, reverb);
    EXPECT_NE(AutoGainHandle, gain);

    Wait(250);
    // Unticking removes them from the new channel, which proves they were
    // registered there; the stages have run on it.
    for (QCheckBox *box : {Window->CheckBox2, Window->CheckBox4, Window->CheckBox3, Window->CheckBox5})
        box->click();
    for (HDSP handle : {EchoHandle, DelayEchoHandle, ReverbHandle, AutoGainHandle})
        EXPECT_EQ(BASS_ChannelRemoveDSP(second, handle), 0) << "still registered";
    EXPECT_NE(EchoPos, 0);
    EXPECT_NE(DelayEchoPos, 0);
    EXPECT_NE(ReverbPos, 0);
    EXPECT_NE(AutoGainCount + AutoGainPeak, 0);
}

TEST_F(OpenFileDecision, EffectsTickedBeforeAnyFileStartWithTheFirstFile) {
    Window->CheckBox2->click();
    Window->CheckBox5->click();
    EXPECT_EQ(EchoHandle, 0u);
    EXPECT_EQ(AutoGainHandle, 0u);
    OpenThroughDialog(Noise);
    EXPECT_NE(EchoHandle, 0u);
    EXPECT_NE(AutoGainHandle, 0u);
    EXPECT_EQ(AutoGainPeriod, 88200) << "the period is that of the new channel";
}

TEST_F(OpenFileDecision, UntickedEffectsAreLeftAlone) {
    OpenThroughDialog(Noise);
    // Echo mine ticked and unticked again: its state and handle stay as the
    // removal left them when another file opens.
    Window->CheckBox4->click();
    Wait(100);
    Window->CheckBox4->click();
    const HDSP delayHandle = DelayEchoHandle;
    const int32_t delayPos = DelayEchoPos;
    EchoHandle = 777; // never ticked: not touched either
    OpenThroughDialog(Noise);
    Wait(100);
    EXPECT_EQ(DelayEchoHandle, delayHandle);
    EXPECT_EQ(DelayEchoPos, delayPos);
    EXPECT_EQ(EchoHandle, 777u);
}

TEST_F(OpenFileDecision, EqualizerFollowsANewFileEvenWithoutTheDecision) {
    Window->CheckBox1->click();
    EXPECT_EQ(EqualizerHandle, 0u);
    OpenThroughDialog(Noise);
    EXPECT_NE(EqualizerHandle, 0u);
    const HDSP first = EqualizerHandle;
    OpenThroughDialog(Noise);
    EXPECT_NE(EqualizerHandle, first);
}

// A short file ends quickly at its own rate and lasts minutes at 100 Hz.
bool StillPlayingAfter(HCHANNEL chan, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (BASS_ChannelIsActive(chan) != BASS_ACTIVE_PLAYING)
            return false;
        QTest::qWait(20);
    }
    return true;
}

TEST_F(OpenFileDecision, AMovedPitchSliderSetsTheNewFilesRate) {
    const QString shortTone = TempPath("short.wav");
    ASSERT_TRUE(WriteToneWav(shortTone, 0.2));
    Window->ScrollBar12->setValue(100000); // 100 Hz
    OpenThroughDialog(shortTone);
    ASSERT_NE(Window->Playback().Channel(), 0u);
    // 0.2 s of sound at 100 Hz instead of 44100 Hz lasts about 88 s.
    EXPECT_TRUE(StillPlayingAfter(Window->Playback().Channel(), 1500));
}

TEST_F(OpenFileDecision, AnUntouchedPitchSliderLeavesTheFilesOwnRate) {
    const QString shortTone = TempPath("short.wav");
    ASSERT_TRUE(WriteToneWav(shortTone, 0.2));
    OpenThroughDialog(shortTone);
    ASSERT_NE(Window->Playback().Channel(), 0u);
    // At its own rate the file ends after 0.2 s; allow a loaded machine 10 s.
    EXPECT_FALSE(StillPlayingAfter(Window->Playback().Channel(), 10000));
}

} // namespace
