// The player on the real output: device 1 against the test sound server's
// null sink, recorded from its monitor.
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "PlayerFixture.h"
#include "SampleFormats.h"
#include "TestAudioFiles.h"

extern char **environ;

namespace {

class RealSound : public PlayerFixture {
protected:
    void SetUp() override {
        if (std::getenv("PULSE_SERVER") == nullptr)
            GTEST_SKIP() << "PULSE_SERVER is not set: run under scripts/with-sound-server.sh";
        PlayerFixture::SetUp();
        CreateWindow(1);
        ASSERT_FALSE(Window->StartupEnded()) << "device 1 did not open";
    }

    // Records the sink's monitor while `play` runs and for `ms` afterwards.
    std::vector<int16_t> Record(const std::function<void()> &play, int ms) {
        const QString raw = TempPath("rec.raw");
        // Started with posix_spawn: after QProcess's fork the thread sanitizer
        // no longer sees what the window thread hands the running output
        // thread, and its flood of (suppressed) reports starves the output.
        QFile::remove(raw); // an earlier recording's sound is not this one's
        const QByteArray rawPath = QFile::encodeName(raw);
        const char *argv[] = {"parecord",          "--device=out.monitor", "--raw",
                              "--format=s16le",    "--rate=44100",         "--channels=2",
                              "--latency-msec=20", rawPath.constData(),    nullptr};
        pid_t recorder = 0;
        EXPECT_EQ(posix_spawnp(&recorder, "parecord", nullptr, nullptr, const_cast<char **>(argv), environ),
                  0);
        // Recording once the monitor's sound (silence while nothing plays)
        // reaches the file, which it writes every 20 ms.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(raw).size() > 0; }, 10000))
            << "the recorder never got the monitor's sound";
        play();
        Wait(ms);
        if (recorder > 0) {
            ::kill(recorder, SIGINT);
            int status = 0;
            waitpid(recorder, &status, 0);
        }
        QFile file(raw);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        std::vector<int16_t> samples(static_cast<size_t>(bytes.size()) / 2);
        memcpy(samples.data(), bytes.constData(), samples.size() * 2);
        return samples;
    }
};

int Peak(const std::vector<int16_t> &samples) {
    int peak = 0;
    for (int16_t s : samples)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

TEST_F(RealSound, AnOpenedFileIsHeardThroughTheEqualizer) {
    const QString tone = TempPath("tone.wav");
    ASSERT_TRUE(WriteToneWav(tone, 1.0, 1000.0, 8000));
    Window->CheckBox1->click(); // all bands centred: samples times 0.9999, truncated
    const std::vector<int16_t> rec = Record([&] { OpenThroughDialog(tone); }, 1500);
    ASSERT_NE(Window->Playback().Channel(), 0u);
    const int peak = Peak(rec);
    EXPECT_GE(peak, 7990);
    EXPECT_LE(peak, 7999);
}

TEST_F(RealSound, EchoAddsHalfTheSoundAQuarterSecondLater) {
    // 0.1 s of tone, then silence: with the echo, the tone comes back at half
    // strength 11200 frames later.
    const QString path = TempPath("blip.wav");
    ASSERT_TRUE(WriteWav(path, 44100, 2, 44100, [](int f, int) {
        return static_cast<int16_t>(f < 4410 ? ((f / 50) % 2 ? 6000 : -6000) : 0);
    }));
    Window->CheckBox2->click(); // ticked before the file: the file brings it along
    const std::vector<int16_t> rec = Record([&] { OpenThroughDialog(path); }, 1500);
    // The left channel: the blip, silence, then the echo at half strength,
    // 11200 frames after the blip started (more if the output fell behind).
    std::vector<int> left;
    for (size_t i = 0; i + 1 < rec.size(); i += 2)
        left.push_back(rec[i]);
    size_t blip = 0;
    while (blip < left.size() && left[blip] == 0)
        ++blip;
    ASSERT_LT(blip, left.size()) << "nothing was heard";
    size_t quiet = blip; // the first of 2000 silent frames after the blip
    for (size_t run = 0; quiet < left.size() && run < 2000; ++quiet)
        run = left[quiet] == 0 ? run + 1 : 0;
    size_t echo = quiet;
    while (echo < left.size() && left[echo] == 0)
        ++echo;
    ASSERT_LT(echo + 4410, left.size()) << "no echo was heard";
    EXPECT_GE(echo - blip, 11200u);
    EXPECT_EQ(left[echo], left[blip] / 2);
    int echoPeak = 0;
    for (size_t f = echo; f < echo + 4410; ++f)
        echoPeak = std::max(echoPeak, std::abs(left[f]));
    EXPECT_EQ(echoPeak, 3000);
}

// Where reference starts in recorded (at a frame), its first frames equal
// within one step; -1 if nowhere.
long FindWithinOneStep(const std::vector<int16_t> &recorded,
                       const std::vector<int16_t> &reference) {
    const size_t head = std::min<size_t>(reference.size(), 256);
    for (size_t at = 0; at + reference.size() <= recorded.size(); at += 2)
        if (std::equal(reference.begin(), reference.begin() + static_cast<long>(head),
                       recorded.begin() + static_cast<long>(at),
                       [](int16_t a, int16_t b) { return std::abs(a - b) <= 1; }))
            return static_cast<long>(at);
    return -1;
}

TEST_F(RealSound, AFloatFileIsHeardAtItsLevelAndClippedBeyondFullScale) {
    const testsupport::SampleFormat &format =
        testsupport::SampleFormatNamed("WavFloatBeyondFullScale");
    const size_t frames = 22050;
    const std::string path = TempPath(QString::fromUtf8(format.fileName)).toStdString();
    testsupport::WriteSampleFormatFile(path, format, frames);
    const std::vector<int16_t> reference =
        testsupport::SoxSixteenBit(path, format, Dir.path().toStdString());

    const std::vector<int16_t> rec =
        Record([&] { OpenThroughDialog(QString::fromStdString(path)); }, 1500);
    const long at = FindWithinOneStep(rec, reference);
    ASSERT_GE(at, 0) << "the file's start was not heard in " << rec.size() / 2
                     << " recorded frames";
    const std::vector<int16_t> heard(rec.begin() + at,
                                     rec.begin() + at + static_cast<long>(reference.size()));
    EXPECT_EQ(testsupport::CompareWithReference(heard, reference,
                                                testsupport::SampleFormatSignal(format, frames)),
              "");
}

} // namespace
