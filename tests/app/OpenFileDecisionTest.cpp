// Opening a file re-applies every ticked effect and a moved pitch slider to
// the new channel; unticked effects and an untouched pitch slider are left
// alone.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>

#include "PlayerFixture.h"
#include "StageSet.h"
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
    // The handle of the stage's last registration in the window's set.
    HDSP &Handle(StageId stage) { return Window->Stages().Slot(stage).handle; }
    const StageSet &Stages() { return Window->Stages(); }
    QString Noise;
};

TEST_F(OpenFileDecision, TickedEffectsFollowANewFile) {
    OpenThroughDialog(Noise);
    const HCHANNEL first = Window->Playback().Channel();
    for (QCheckBox *box : {Window->CheckBox2, Window->CheckBox4, Window->CheckBox3, Window->CheckBox5})
        box->click();
    const HDSP echo = Handle(StageEcho), delay = Handle(StageDelayEcho),
               reverb = Handle(StageReverb), gain = Handle(StageAutoGain);

    OpenThroughDialog(Noise);
    const HCHANNEL second = Window->Playback().Channel();
    ASSERT_NE(second, 0u);
    ASSERT_NE(second, first);
    // New registrations on the new channel (handles are never reused).
    for (StageId stage : {StageEcho, StageDelayEcho, StageReverb, StageAutoGain})
        EXPECT_NE(Handle(stage), 0u);
    EXPECT_NE(Handle(StageEcho), echo);
    EXPECT_NE(Handle(StageDelayEcho), delay);
    EXPECT_NE(Handle(StageReverb), reverb);
    EXPECT_NE(Handle(StageAutoGain), gain);

    ASSERT_TRUE(HeardPlayOn(second, 0.25)) << "the new channel does not play on";
    // Unticking removes them from the new channel, which proves they were
    // registered there; the stages have run on it.
    for (QCheckBox *box : {Window->CheckBox2, Window->CheckBox4, Window->CheckBox3, Window->CheckBox5})
        box->click();
    for (StageId stage : {StageEcho, StageDelayEcho, StageReverb, StageAutoGain})
        EXPECT_EQ(BASS_ChannelRemoveDSP(second, Handle(stage)), 0) << "still registered";
    EXPECT_NE(Stages().echo.EchoPos, 0);
    EXPECT_NE(Stages().delayEcho.DelayEchoPos, 0);
    EXPECT_NE(Stages().reverb.ReverbPos, 0);
    EXPECT_NE(Stages().autoGain.AutoGainCount + Stages().autoGain.AutoGainPeak, 0);
}

TEST_F(OpenFileDecision, EffectsTickedBeforeAnyFileStartWithTheFirstFile) {
    Window->CheckBox2->click();
    Window->CheckBox5->click();
    EXPECT_EQ(Handle(StageEcho), 0u);
    EXPECT_EQ(Handle(StageAutoGain), 0u);
    OpenThroughDialog(Noise);
    EXPECT_NE(Handle(StageEcho), 0u);
    EXPECT_NE(Handle(StageAutoGain), 0u);
    EXPECT_EQ(Stages().autoGain.AutoGainPeriod, 88200) << "the period is that of the new channel";
}

TEST_F(OpenFileDecision, UntickedEffectsAreLeftAlone) {
    OpenThroughDialog(Noise);
    // Echo mine ticked and unticked again: its state and handle stay as the
    // removal left them when another file opens.
    Window->CheckBox4->click();
    Wait(100);
    Window->CheckBox4->click();
    const HDSP delayHandle = Handle(StageDelayEcho);
    const int32_t delayPos = Stages().delayEcho.DelayEchoPos;
    Handle(StageEcho) = 777; // never ticked: not touched either
    OpenThroughDialog(Noise);
    Wait(100);
    EXPECT_EQ(Handle(StageDelayEcho), delayHandle);
    EXPECT_EQ(Stages().delayEcho.DelayEchoPos, delayPos);
    EXPECT_EQ(Handle(StageEcho), 777u);
}

TEST_F(OpenFileDecision, EqualizerFollowsANewFileEvenWithoutTheDecision) {
    Window->CheckBox1->click();
    EXPECT_EQ(Handle(StageEqualizer), 0u);
    OpenThroughDialog(Noise);
    EXPECT_NE(Handle(StageEqualizer), 0u);
    const HDSP first = Handle(StageEqualizer);
    OpenThroughDialog(Noise);
    EXPECT_NE(Handle(StageEqualizer), first);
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
