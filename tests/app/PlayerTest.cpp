// The Player on its own, without a window: what an opening answers, the
// moment a new channel is handed out for its stages, and the pitch that new
// files follow.
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "Player.h"
#include "PlayerFixture.h"
#include "TestAudioFiles.h"

namespace {

class PlayerAlone : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_NE(BASS_Init(0, 44100, 0, nullptr, nullptr), 0);
        BASS_Start();
    }
    void TearDown() override { BASS_Free(); }
    QString TempPath(const QString &name) const { return Dir.filePath(name); }

    QTemporaryDir Dir;
    Player Playback;
};

TEST_F(PlayerAlone, AnOpeningThatFailsSaysWhyAndShowsNothing) {
    ASSERT_TRUE(WriteTextFile(TempPath("notes.mp3"), "plain text\n"));
    ASSERT_TRUE(WriteToneWav(TempPath("mono.wav"), 1.0, 440.0, 8000, 1));
    ASSERT_EQ(
        BASS_MusicLoad(0, QFile::encodeName(TempPath("notes.mp3")).constData(), 0, 0, 0x204, 0),
        0u);
    const int moduleCode = BASS_ErrorGetCode();
    const struct {
        QString path;
        QString text;
    } cases[] = {
        {TempPath("notes.mp3"),
         QStringLiteral("Can't play the file\r\n(error code: %1)").arg(moduleCode)},
        {TempPath("mono.wav"), QStringLiteral("16-bit stereo sources only\r\n(error code: 0)")},
        // A name cut short at a NUL would open another file.
        {TempPath("mono.wav") + QChar(0) + QStringLiteral(".mp3"),
         QStringLiteral("Can't play the file\r\n(error code: %1)").arg(BASS_ERROR_FILEOPEN)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Player::OpenResult result = Playback.Open(c.path);
        EXPECT_FALSE(result.Opened);
        EXPECT_EQ(result.ErrorText(), c.text);
        EXPECT_EQ(Playback.Channel(), 0u);
        EXPECT_EQ(Playback.Track().Number, 0);
    }
}

TEST_F(PlayerAlone, ANewChannelIsHandedOutBeforeItPlays) {
    const QString tone = TempPath(QStringLiteral("tone – ä.wav"));
    ASSERT_TRUE(WriteToneWav(tone, 2.0));
    HCHANNEL handedOut = 0;
    uint32_t activeThen = BASS_ACTIVE_PLAYING;
    QObject::connect(&Playback, &Player::NewChannel, [&](HCHANNEL chan) {
        handedOut = chan;
        activeThen = BASS_ChannelIsActive(chan);
    });
    QSignalSpy tracks(&Playback, &Player::TrackChanged);
    const Player::OpenResult result = Playback.Open(tone);
    ASSERT_TRUE(result.Opened);
    EXPECT_NE(handedOut, 0u);
    EXPECT_EQ(handedOut, Playback.Channel());
    EXPECT_EQ(activeThen, BASS_ACTIVE_STOPPED) << "handed out after it started";
    EXPECT_EQ(Playback.PlaybackState(), Transport::State::Playing);
    EXPECT_EQ(Playback.Track().Path, tone);
    EXPECT_EQ(Playback.Track().Number, 1);
    EXPECT_EQ(tracks.count(), 1);
}

TEST_F(PlayerAlone, NewFilesFollowAMovedPitchUntilItIsForgotten) {
    const QString tone = TempPath("tone.wav");
    ASSERT_TRUE(WriteToneWav(tone, 1.0, 1000.0, 8000, 2, 22050));
    EXPECT_EQ(Playback.OwnRate(), 44100) << "no file: the output rate";
    Playback.SetPlaybackRate(100); // before any file: kept for the next
    ASSERT_TRUE(Playback.Open(tone).Opened);
    EXPECT_EQ(Playback.OwnRate(), 22050);
    // At 100 Hz the second of sound lasts minutes: a while later the
    // position has hardly moved (a busy machine only moves it less).
    QTest::qWait(300);
    EXPECT_LT(Playback.PositionMicros(), 50000);
    Playback.ForgetPlaybackRate();
    ASSERT_TRUE(Playback.Open(tone).Opened);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Playback.PositionMicros() > 500000; }, 10000))
        << "the new file should play at its own rate";
}

} // namespace
