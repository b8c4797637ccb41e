// "Open File": a good stream, a module, a file nothing can play, a mono file,
// a path with spaces and non-ASCII letters, and a cancelled chooser.
#include <QFile>

#include <algorithm>

#include "PlayerFixture.h"
#include "PlayerSeams.h"
#include "TestAudioFiles.h"

namespace {

class OpenFile : public PlayerWindowTest {
};

TEST_F(OpenFile, AStereoWavPlaysAsAStreamWithoutAMessage) {
    const QString path = TempPath("tone.wav");
    ASSERT_TRUE(WriteToneWav(path, 2.0));
    OpenThroughDialog(path);
    EXPECT_EQ(DialogRuns, 1);
    const HCHANNEL chan = Window->Playback().Channel();
    ASSERT_NE(chan, 0u);
    EXPECT_TRUE(Messages.empty());
    BASS_CHANNELINFO info{};
    ASSERT_NE(BASS_ChannelGetInfo(chan, &info), 0);
    EXPECT_EQ(info.ctype, BASS_CTYPE_STREAM);
    EXPECT_EQ(info.chans, 2u);
    EXPECT_EQ(BASS_ChannelIsActive(chan), BASS_ACTIVE_PLAYING);
}

TEST_F(OpenFile, AModuleIsLoadedWhenNoStreamCanBeMadeAndLoops) {
    const QString path = TempPath("tiny.mod");
    ASSERT_TRUE(WriteTinyModule(path));
    OpenThroughDialog(path);
    const HCHANNEL chan = Window->Playback().Channel();
    ASSERT_NE(chan, 0u);
    EXPECT_TRUE(Messages.empty());
    BASS_CHANNELINFO info{};
    ASSERT_NE(BASS_ChannelGetInfo(chan, &info), 0);
    EXPECT_EQ(info.ctype, BASS_CTYPE_MUSIC);
    EXPECT_EQ(info.flags & (BASS_SAMPLE_LOOP | BASS_MUSIC_RAMP), BASS_SAMPLE_LOOP | BASS_MUSIC_RAMP);
    EXPECT_EQ(BASS_ChannelIsActive(chan), BASS_ACTIVE_PLAYING);
}

TEST_F(OpenFile, AnUnplayableFileStopsTheOldOneAndReportsTheModuleAttempt) {
    const QString good = TempPath("tone.wav");
    ASSERT_TRUE(WriteToneWav(good, 5.0));
    OpenThroughDialog(good);
    const HCHANNEL old = Window->Playback().Channel();
    ASSERT_NE(old, 0u);

    const QString junk = TempPath("not music.mp3");
    ASSERT_TRUE(WriteTextFile(junk, "this is plain text, not an MP3 file\n"));
    // The code the engine gives for the module attempt on this file.
    ASSERT_EQ(BASS_MusicLoad(0, QFile::encodeName(junk).constData(), 0, 0, 0x204, 0), 0u);
    const int moduleCode = BASS_ErrorGetCode();
    ASSERT_NE(moduleCode, 0);

    OpenThroughDialog(junk);
    EXPECT_EQ(Window->Playback().Channel(), 0u);
    EXPECT_EQ(BASS_ChannelIsActive(old), BASS_ACTIVE_STOPPED) << "the old file was not freed";
    BASS_CHANNELINFO info{};
    EXPECT_EQ(BASS_ChannelGetInfo(old, &info), 0);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].text,
              QStringLiteral("Can't play the file\r\n(error code: %1)").arg(moduleCode));
    EXPECT_EQ(Messages[0].caption, "Error");
    EXPECT_EQ(Messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(Messages[0].owner, Window.get());
}

TEST_F(OpenFile, AMonoFileIsRefusedAndLeavesNoChannel) {
    const QString mono = TempPath("mono.wav");
    ASSERT_TRUE(WriteToneWav(mono, 1.0, 440.0, 8000, 1));
    OpenThroughDialog(mono);
    EXPECT_EQ(Window->Playback().Channel(), 0u);
    ASSERT_EQ(Messages.size(), 1u);
    // The code is that of the second free call, which succeeds.
    EXPECT_EQ(Messages[0].text, "16-bit stereo sources only\r\n(error code: 0)");
    EXPECT_EQ(Messages[0].caption, "Error");
    EXPECT_EQ(Messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(Messages[0].owner, Window.get());
}

TEST_F(OpenFile, APathWithSpacesAndNonAsciiLettersOpens) {
    const QString path = TempPath(QStringLiteral("Grüße an Zoë – 音楽 test.wav"));
    ASSERT_TRUE(WriteToneWav(path, 1.0));
    ASSERT_TRUE(QFile::exists(path));
    OpenThroughDialog(path);
    EXPECT_NE(Window->Playback().Channel(), 0u);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(OpenFile, CancellingTheChooserChangesNothing) {
    const QString path = TempPath("tone.wav");
    ASSERT_TRUE(WriteToneWav(path, 5.0));
    OpenThroughDialog(path);
    const HCHANNEL chan = Window->Playback().Channel();
    ASSERT_NE(chan, 0u);
    OpenThroughDialog(QString()); // cancel
    EXPECT_EQ(DialogRuns, 2);
    EXPECT_EQ(Window->Playback().Channel(), chan);
    EXPECT_EQ(BASS_ChannelIsActive(chan), BASS_ACTIVE_PLAYING);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(OpenFile, AMissingFileIsReportedLikeAnyUnplayableOne) {
    OpenThroughDialog(TempPath("gone.wav"));
    EXPECT_EQ(Window->Playback().Channel(), 0u);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_TRUE(Messages[0].text.startsWith("Can't play the file\r\n(error code: "));
}

} // namespace

namespace {

// A box runs its own event loop, in which other failures can arrive (a drop,
// a file handed over by another launch): none of them opens a second box.
TEST_F(OpenFile, AFailureWhileTheBoxIsUpOpensNoSecondBox) {
    int open = 0, mostOpen = 0;
    const QString junk = TempPath("junk.wav");
    ASSERT_TRUE(WriteTextFile(junk, "not audio\n"));
    const ShowMessageFunction record = ShowMessage;
    ShowMessage = [&](QWidget *owner, QMessageBox::Icon icon, const QString &caption,
                      const QString &text) {
        mostOpen = std::max(mostOpen, ++open);
        record(owner, icon, caption, text);
        // What the box's loop would run while the user reads it.
        Window->OpenFile(TempPath("gone too.wav"));
        Window->OpenFile(junk);
        --open;
    };
    Window->OpenFile(TempPath("gone.wav"));
    EXPECT_EQ(mostOpen, 1);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_TRUE(Messages[0].text.startsWith("Can't play the file\r\n"));
    // Once it is closed, the next failure has its box again.
    Window->OpenFile(TempPath("gone.wav"));
    EXPECT_EQ(Messages.size(), 2u);
}

} // namespace
