// Each switch registers its stage on the current channel when ticked and
// removes it when unticked. Whether a stage ran is read from its own state
// after removal (removal returns only when the stage can no longer run).
#include <QCheckBox>

#include <functional>

#include "AutoGain.h"
#include "DelayEcho.h"
#include "EQFilters.h"
#include "Echo.h"
#include "EqualizerStage.h"
#include "PlayerFixture.h"
#include "Reverb.h"
#include "TestAudioFiles.h"

namespace {

struct EffectCase {
    const char *name;
    std::function<QCheckBox *(TForm1 &)> box;
    HDSP *handle;
    // A fingerprint of the stage's state that changes whenever it processes
    // a block of noise.
    std::function<double()> fingerprint;
};

const EffectCase Effects[] = {
    {"equalizer", [](TForm1 &w) { return w.CheckBox1; }, &EqualizerHandle,
     [] { return InHistory[3].left * 1e6 + OutHistory[3].right; }},
    {"echo", [](TForm1 &w) { return w.CheckBox2; }, &EchoHandle,
     [] { return EchoPos * 1e6 + EchoRing[0].left + EchoRing[EchoRingSize - 1].right; }},
    {"echo mine", [](TForm1 &w) { return w.CheckBox4; }, &DelayEchoHandle,
     [] { return DelayEchoPos * 1e6 + DelayEchoRing[0].left + DelayEchoRing[100].right; }},
    {"reverb", [](TForm1 &w) { return w.CheckBox3; }, &ReverbHandle,
     [] { return ReverbPos * 1e6 + ReverbRing[0].left + ReverbRing[100].right; }},
    {"auto gain", [](TForm1 &w) { return w.CheckBox5; }, &AutoGainHandle,
     [] { return AutoGainCount * 1e6 + AutoGainPeak + AutoGainFactor; }},
};

class EffectSwitch : public PlayerWindowTest {
};

TEST_F(EffectSwitch, TickRegistersOnTheCurrentChannelAndUntickRemoves) {
    const QString noise = TempPath("noise.wav");
    ASSERT_TRUE(WriteNoiseWav(noise, 20.0));
    OpenThroughDialog(noise);
    const HCHANNEL chan = Window->Playback().Channel();
    ASSERT_NE(chan, 0u);

    for (const EffectCase &e : Effects) {
        SCOPED_TRACE(e.name);
        QCheckBox *box = e.box(*Window);
        const double before = e.fingerprint();
        box->click();
        ASSERT_TRUE(box->isChecked());
        const HDSP handle = *e.handle;
        EXPECT_NE(handle, 0u);
        Wait(250);
        ASSERT_EQ(BASS_ChannelIsActive(chan), BASS_ACTIVE_PLAYING);
        box->click(); // removes the stage
        ASSERT_FALSE(box->isChecked());
        EXPECT_EQ(*e.handle, handle) << "removal keeps the handle";
        const double ran = e.fingerprint();
        EXPECT_NE(ran, before) << "the stage did not run while ticked";
        Wait(150);
        EXPECT_EQ(e.fingerprint(), ran) << "the stage still runs after unticking";
        // Already removed: the engine rejects the handle now.
        EXPECT_EQ(BASS_ChannelRemoveDSP(chan, handle), 0);
    }
}

TEST_F(EffectSwitch, TickBeforeAnyFileStoresAZeroHandleSilently) {
    for (const EffectCase &e : Effects) {
        SCOPED_TRACE(e.name);
        *e.handle = 12345;
        e.box(*Window)->click();
        EXPECT_EQ(*e.handle, 0u);
        e.box(*Window)->click();
        EXPECT_EQ(*e.handle, 0u);
    }
    EXPECT_TRUE(Messages.empty());
}

TEST_F(EffectSwitch, SettingACheckBoxFromCodeRunsItsHandlerToo) {
    const QString noise = TempPath("noise.wav");
    ASSERT_TRUE(WriteNoiseWav(noise, 5.0));
    OpenThroughDialog(noise);
    EchoHandle = 0;
    Window->CheckBox2->setChecked(true);
    EXPECT_NE(EchoHandle, 0u);
    Window->CheckBox2->setChecked(false);
    EXPECT_EQ(BASS_ChannelRemoveDSP(Window->Playback().Channel(), EchoHandle), 0);
}

} // namespace
