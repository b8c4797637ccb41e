// Each switch registers its stage on the current channel when ticked and
// removes it when unticked. Whether a stage ran is read from its own state
// after removal (removal returns only when the stage can no longer run).
#include <QCheckBox>

#include <functional>

#include "PlayerFixture.h"
#include "StageSet.h"
#include "TestAudioFiles.h"

namespace {

// Each row ties one checkbox to the stage slot it drives and to a fingerprint of that stage's
// state, so every test below runs once per effect from this one table.
struct EffectCase {
    const char *name;
    std::function<QCheckBox *(TForm1 &)> box;
    StageId stage;
    // A fingerprint of the stage's state that changes whenever it processes
    // a block of noise.
    std::function<double(const StageSet &)> fingerprint;
};

// The checkbox numbers do not follow table order: CheckBox3 drives reverb and CheckBox4 drives the
// delay echo, so a new row must name its own box.
const EffectCase Effects[] = {
    {"equalizer", [](TForm1 &w) { return w.CheckBox1; }, StageEqualizer,
     [](const StageSet &s) {
         return s.equalizer.InHistory[3].left * 1e6 + s.equalizer.OutHistory[3].right;
     }},
    {"echo", [](TForm1 &w) { return w.CheckBox2; }, StageEcho,
     [](const StageSet &s) {
         // The ring position is weighted by 1e6, so an advancing write position alone changes the
         // fingerprint even when the sampled ring entries stay equal.
         return s.echo.EchoPos * 1e6 + s.echo.EchoRing[0].left +
                s.echo.EchoRing[Echo::EchoRingSize - 1].right;
     }},
    {"echo mine", [](TForm1 &w) { return w.CheckBox4; }, StageDelayEcho,
     [](const StageSet &s) {
         return s.delayEcho.DelayEchoPos * 1e6 + s.delayEcho.DelayEchoRing[0].left +
                s.delayEcho.DelayEchoRing[100].right;
     }},
    {"reverb", [](TForm1 &w) { return w.CheckBox3; }, StageReverb,
     [](const StageSet &s) {
         return s.reverb.ReverbPos * 1e6 + s.reverb.ReverbRing[0].left +
                s.reverb.ReverbRing[100].right;
     }},
    {"auto gain", [](TForm1 &w) { return w.CheckBox5; }, StageAutoGain,
     [](const StageSet &s) {
         // The block count moves on every processed block, which makes this fingerprint change
         // even on silent input.
         return s.autoGain.AutoGainCount * 1e6 + s.autoGain.AutoGainPeak +
                s.autoGain.AutoGainFactor;
     }},
};

class EffectSwitch : public PlayerWindowTest {
};

// Twenty seconds of noise keeps the one channel playing through all five effects in turn.
TEST_F(EffectSwitch, TickRegistersOnTheCurrentChannelAndUntickRemoves) {
    const QString noise = TempPath("noise.wav");
    ASSERT_TRUE(WriteNoiseWav(noise, 20.0));
    OpenThroughDialog(noise);
    const HCHANNEL chan = Window->Playback().Channel();
    ASSERT_NE(chan, 0u);

    for (const EffectCase &e : Effects) {
        SCOPED_TRACE(e.name);
        QCheckBox *box = e.box(*Window);
        const StageSet &stages = Window->Stages();
        // Read before the click, because ticking registers the stage and it may process blocks at
        // once.
        const double before = e.fingerprint(stages);
        box->click();
        ASSERT_TRUE(box->isChecked());
        const HDSP handle = stages.Slot(e.stage).handle;
        EXPECT_NE(handle, 0u);
        // The stage only gets blocks while the channel plays, so the test waits for playback to
        // advance before checking that the stage changed.
        ASSERT_TRUE(HeardPlayOn(chan, 0.25)) << "the channel does not play on";
        ASSERT_EQ(BASS_ChannelIsActive(chan), BASS_ACTIVE_PLAYING);
        box->click(); // removes the stage
        ASSERT_FALSE(box->isChecked());
        // Unticking leaves the stored handle in place rather than zeroing it, and the removal
        // check at the end of the loop uses that handle.
        EXPECT_EQ(stages.Slot(e.stage).handle, handle) << "removal keeps the handle";
        // Read right after unticking, because removal returns only once the stage can no longer
        // run, so this value is final.
        const double ran = e.fingerprint(stages);
        EXPECT_NE(ran, before) << "the stage did not run while ticked";
        // The channel still plays during these 150 ms, so an unchanged fingerprint shows the stage
        // is no longer called.
        Wait(150);
        EXPECT_EQ(e.fingerprint(stages), ran) << "the stage still runs after unticking";
        // Already removed: the engine rejects the handle now.
        EXPECT_EQ(BASS_ChannelRemoveDSP(chan, handle), 0);
    }
}

// With no file open there is no channel, so registering yields a zero handle, and the test expects
// no message box.
TEST_F(EffectSwitch, TickBeforeAnyFileStoresAZeroHandleSilently) {
    for (const EffectCase &e : Effects) {
        SCOPED_TRACE(e.name);
        HDSP &handle = Window->Stages().Slot(e.stage).handle;
        // A nonzero placeholder makes the zero written by the handler visible.
        handle = 12345;
        e.box(*Window)->click();
        EXPECT_EQ(handle, 0u);
        e.box(*Window)->click();
        EXPECT_EQ(handle, 0u);
    }
    EXPECT_TRUE(Messages.empty());
}

// The handler follows the checked state, so code that calls setChecked registers and removes the
// stage just as a click does.
TEST_F(EffectSwitch, SettingACheckBoxFromCodeRunsItsHandlerToo) {
    const QString noise = TempPath("noise.wav");
    ASSERT_TRUE(WriteNoiseWav(noise, 5.0));
    OpenThroughDialog(noise);
    HDSP &echoHandle = Window->Stages().Slot(StageEcho).handle;
    // Zeroed first so that a nonzero value afterwards proves the handler ran.
    echoHandle = 0;
    Window->CheckBox2->setChecked(true);
    EXPECT_NE(echoHandle, 0u);
    Window->CheckBox2->setChecked(false);
    // A zero result means the handle was already removed by the uncheck.
    EXPECT_EQ(BASS_ChannelRemoveDSP(Window->Playback().Channel(), echoHandle), 0);
}

} // namespace
