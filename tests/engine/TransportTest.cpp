// Transport: pause, stop, length, position, seeking and the end sync, on
// decoding channels, on the silent device and (PlaybackEndToEnd*) against the
// private sound server.
#include "DecoderFixtures.h"
#include "EngineFixtures.h"
#include "audio_engine.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using namespace engtest;
using namespace std::chrono_literals;

namespace {

// A DSP procedure that keeps every sample it is handed, in order, in room
// allocated up front.
struct Recorder {
    explicit Recorder(size_t samples) : data(samples) {}
    std::vector<int16_t> data;
    std::atomic<size_t> count{0};
    size_t frames() const { return count.load() / 2; }
    std::vector<int16_t> taken() const { return std::vector<int16_t>(data.begin(), data.begin() + count.load()); }
};

void recordingDsp(HDSP, HCHANNEL, void *buffer, uint32_t length, void *user) {
    auto *r = static_cast<Recorder *>(user);
    const auto *s = static_cast<const int16_t *>(buffer);
    const size_t n = length / 2, at = r->count.load();
    const size_t fits = std::min(n, r->data.size() - at);
    std::copy(s, s + fits, r->data.begin() + static_cast<std::ptrdiff_t>(at));
    r->count.store(at + fits);
}

struct SyncCounter {
    std::atomic<int> calls{0};
    std::atomic<uint32_t> channel{0};
};

void countingSync(HSYNC, HCHANNEL channel, uint32_t, void *user) {
    auto *c = static_cast<SyncCounter *>(user);
    c->channel.store(channel);
    c->calls.fetch_add(1);
}

std::vector<int16_t> readFrames(HCHANNEL ch, size_t frames, uint32_t frameBytes) {
    std::vector<int16_t> out(frames * frameBytes / 2);
    size_t done = 0;
    while (done < out.size()) {
        const uint32_t got =
            BASS_ChannelGetData(ch, out.data() + done, static_cast<uint32_t>((out.size() - done) * 2));
        if (got == 0 || got == ~uint32_t(0))
            break;
        done += got / 2;
    }
    out.resize(done);
    return out;
}

class TransportTest : public ::testing::Test {
protected:
    std::string wav(const std::string &name, int rate, int chans, const std::vector<int16_t> &s) {
        std::string p = dir.file(name);
        WriteWav16(p, rate, chans, s);
        return p;
    }
    TempDir dir;
    // What the procedures write into outlives the device: the guard frees
    // the device, and with it every procedure, first.
    Recorder recorder{44100 * 2 * 30};
    SyncCounter syncs;
    DeviceGuard guard;
};

// --- Seeking: what is read after a seek is what a decode from the start
// gives from that frame on. --------------------------------------------------

struct SeekCase {
    const char *name;
    int rate, chans;
    const char *format; // "wav", "aiff", "flac" or lame options for an MP3
};

class SeekTest : public TransportTest, public ::testing::WithParamInterface<SeekCase> {};

std::string writeSource(const TempDir &dir, const SeekCase &c, const std::vector<int16_t> &signal) {
    const std::string base = dir.file(std::string("source-") + c.name);
    const std::string f = c.format;
    if (f == "wav" || f == "aiff" || f == "flac") {
        const int major = f == "wav" ? SF_FORMAT_WAV : f == "aiff" ? SF_FORMAT_AIFF : SF_FORMAT_FLAC;
        testsupport::WriteSoundFile(base + "." + f, major | SF_FORMAT_PCM_16, c.rate, c.chans, signal);
        return base + "." + f;
    }
    testsupport::WriteWav16(base + ".wav", c.rate, c.chans, signal);
    const std::string command = std::string(LAME_EXECUTABLE) + " --quiet " + f + " " +
                                dectest::shellQuote(base + ".wav") + " " + dectest::shellQuote(base + ".mp3");
    if (!dectest::runCommand(command, nullptr))
        ADD_FAILURE() << "lame failed: " << command;
    return base + ".mp3";
}

TEST_P(SeekTest, ReadAfterSeekEqualsTheSameFramesOfAFullDecode) {
    const SeekCase &c = GetParam();
    if (std::string(c.format).rfind("-", 0) == 0 && std::string(LAME_EXECUTABLE).find("NOTFOUND") != std::string::npos)
        GTEST_SKIP() << "lame is needed to make MP3 fixtures";
    const std::string path = writeSource(dir, c, noise(static_cast<size_t>(c.rate) * 3, c.chans, 41));
    const uint32_t frameBytes = 2u * static_cast<uint32_t>(c.chans);

    HSTREAM whole = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(whole, 0u) << BASS_ErrorGetCode();
    const std::vector<int16_t> reference = readAll(whole, 8192);
    const uint64_t frames = reference.size() * 2 / frameBytes;
    EXPECT_EQ(BASS_ChannelGetLength(whole, BASS_POS_BYTE), frames * frameBytes);
    EXPECT_EQ(BASS_ChannelGetPosition(whole, BASS_POS_BYTE), frames * frameBytes);
    BASS_StreamFree(whole);

    HSTREAM s = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(s, 0u);
    // Forwards, backwards, onto MPEG frame edges (1152 samples), into the
    // last frames, to the very end, and on again after the end.
    const uint64_t targets[] = {frames / 2 + 17, 0, 1, 1151, 1152, 2 * 1152 + 5, frames - 700, frames, 5000};
    for (uint64_t target : targets) {
        ASSERT_TRUE(BASS_ChannelSetPosition(s, target * frameBytes + 1, BASS_POS_BYTE)) // rounds down
            << target << " error " << BASS_ErrorGetCode();
        EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), target * frameBytes) << target;
        const size_t want = std::min<uint64_t>(3000, frames - target);
        const std::vector<int16_t> got = readFrames(s, want, frameBytes);
        const auto from = reference.begin() + static_cast<std::ptrdiff_t>(target * frameBytes / 2);
        ASSERT_EQ(got.size(), want * frameBytes / 2) << target;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), from)) << c.name << ": frames differ after a seek to " << target;
        EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), (target + want) * frameBytes) << target;
    }
    int16_t spare[4];
    EXPECT_EQ(BASS_ChannelSetPosition(s, (frames + 1) * frameBytes, BASS_POS_BYTE), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_EQ(BASS_ChannelSetPosition(s, 0, 1234), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    ASSERT_TRUE(BASS_ChannelSetPosition(s, frames * frameBytes, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ChannelGetData(s, spare, sizeof spare), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    BASS_StreamFree(s);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SeekTest,
    ::testing::Values(SeekCase{"wav", 44100, 2, "wav"}, SeekCase{"aiff_mono", 22050, 1, "aiff"},
                      SeekCase{"flac", 48000, 2, "flac"}, SeekCase{"mp3_cbr", 44100, 2, "-b 128"},
                      SeekCase{"mp3_vbr", 44100, 2, "-V 4"},
                      SeekCase{"mp3_without_info_header", 44100, 2, "-b 160 -t"},
                      SeekCase{"mp3_mono_48k", 48000, 1, "-b 64"}),
    [](const ::testing::TestParamInfo<SeekCase> &info) { return std::string(info.param.name); });

// --- Playing on the silent device. --------------------------------------------

class PlayingTransportTest : public TransportTest {
protected:
    void SetUp() override {
        signal = noise(44100 * 20, 2, 43);
        longFile = wav("long.wav", 44100, 2, signal);
        ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
        ASSERT_TRUE(BASS_Start());
    }
    HSTREAM recorded(const std::string &path) {
        HSTREAM s = BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
        EXPECT_NE(s, 0u);
        EXPECT_NE(BASS_ChannelSetDSP(s, recordingDsp, &recorder, 0), 0u);
        return s;
    }
    // True when what the recorder holds is the signal from frame from on.
    bool recordedIsSignal(size_t recordedStart, size_t from) const {
        const auto taken = recorder.taken();
        return std::equal(taken.begin() + static_cast<std::ptrdiff_t>(recordedStart * 2), taken.end(),
                          signal.begin() + static_cast<std::ptrdiff_t>(from * 2));
    }
    std::vector<int16_t> signal;
    std::string longFile;
};

TEST_F(PlayingTransportTest, PauseKeepsThePositionAndResumeContinuesWithTheNextFrame) {
    HSTREAM s = recorded(longFile);
    ASSERT_TRUE(BASS_ChannelPlay(s, 0));
    ASSERT_TRUE(eventually([&] { return recorder.frames() > 13000; }));
    ASSERT_TRUE(BASS_ChannelPause(s));
    EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_PAUSED);
    EXPECT_EQ(BASS_ChannelPause(s), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);

    // The pause returns once what was handed out has played: the position is
    // everything the channel rendered from then on, and it stays there.
    const size_t atPause = recorder.frames();
    ASSERT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), atPause * 4)
        << BASS_ChannelGetPosition(s, BASS_POS_BYTE) / 4 << " frames heard of " << atPause;
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(recorder.frames(), atPause);
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), atPause * 4);

    ASSERT_TRUE(BASS_ChannelPlay(s, 0));
    EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_PLAYING);
    ASSERT_TRUE(eventually([&] { return recorder.frames() > atPause + 13000; }));
    ASSERT_TRUE(BASS_ChannelStop(s));
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), recorder.frames() * 4)
        << "still moving once stopped";
    EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_ChannelPause(s), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    // Not a frame lost or repeated across the pause and the stop.
    EXPECT_TRUE(recordedIsSignal(0, 0));

    // Stopped, it resumes where it stopped; with restart, from the start.
    const size_t atStop = recorder.frames();
    ASSERT_TRUE(BASS_ChannelPlay(s, 0));
    ASSERT_TRUE(eventually([&] { return recorder.frames() > atStop + 4000; }));
    ASSERT_TRUE(BASS_ChannelStop(s));
    EXPECT_TRUE(recordedIsSignal(0, 0));
    const size_t atRestart = recorder.frames();
    ASSERT_TRUE(BASS_ChannelPlay(s, 1));
    ASSERT_TRUE(eventually([&] { return recorder.frames() > atRestart + 4000; }));
    ASSERT_TRUE(BASS_ChannelStop(s));
    EXPECT_TRUE(recordedIsSignal(atRestart, 0));
}

TEST_F(PlayingTransportTest, PositionFollowsThePlayingButNeverWhatIsStillToBeHeard) {
    HSTREAM s = recorded(longFile);
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(s, 0));
    const auto start = std::chrono::steady_clock::now();
    uint64_t last = 0;
    while (std::chrono::steady_clock::now() - start < 1s) {
        const uint64_t pos = BASS_ChannelGetPosition(s, BASS_POS_BYTE);
        const size_t rendered = recorder.frames();
        EXPECT_LE(pos, rendered * 4);
        EXPECT_GE(pos, last);
        EXPECT_EQ(pos % 4, 0u);
        last = pos;
        std::this_thread::sleep_for(7ms);
    }
    // Not a speed test: a position that stood still or ran free would be off
    // by far more.
    const double seconds = BASS_ChannelBytes2Seconds(s, last);
    EXPECT_GT(seconds, 0.4);
    EXPECT_LT(seconds, 1.6);
}

TEST_F(PlayingTransportTest, SeekWhilePlayingContinuesWithTheTargetFrame) {
    HSTREAM s = recorded(longFile);
    ASSERT_TRUE(BASS_ChannelPlay(s, 0));
    ASSERT_TRUE(eventually([&] { return recorder.frames() > 5000; }));
    const size_t before = recorder.frames();
    const uint64_t target = 44100 * 7 + 321;
    ASSERT_TRUE(BASS_ChannelSetPosition(s, target * 4, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_PLAYING);
    ASSERT_TRUE(eventually([&] { return recorder.frames() > before + 10000; }));
    BASS_ChannelStop(s);
    // The frames before the seek, then the frames from the target on.
    const auto taken = recorder.taken();
    size_t boundary = 0;
    while (boundary * 2 < taken.size() && taken[boundary * 2] == signal[boundary * 2] &&
           taken[boundary * 2 + 1] == signal[boundary * 2 + 1])
        ++boundary;
    EXPECT_GE(boundary, before);
    EXPECT_TRUE(recordedIsSignal(boundary, target));
    const uint64_t pos = BASS_ChannelGetPosition(s, BASS_POS_BYTE) / 4;
    EXPECT_GE(pos, target);
    EXPECT_LE(pos, target + recorder.frames() - boundary);
}

TEST_F(PlayingTransportTest, EndSyncRunsOncePerEnd) {
    std::string shortFile = wav("short.wav", 44100, 2, noise(4410, 2, 44));
    HSTREAM s = BASS_StreamCreateFile(0, shortFile.c_str(), 0, 0, 0);
    ASSERT_NE(s, 0u);
    HSYNC sync = BASS_ChannelSetSync(s, BASS_SYNC_END, 0, countingSync, &syncs);
    ASSERT_NE(sync, 0u);
    EXPECT_EQ(BASS_ChannelSetSync(s, 99, 0, countingSync, &syncs), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    ASSERT_TRUE(BASS_ChannelPlay(s, 0));
    // The channel shows as ended just before its end sync runs.
    ASSERT_TRUE(eventually([&] { return BASS_ChannelIsActive(s) == BASS_ACTIVE_STOPPED; }));
    ASSERT_TRUE(eventually([&] { return syncs.calls.load() >= 1; }));
    std::this_thread::sleep_for(100ms); // and once only
    EXPECT_EQ(syncs.calls.load(), 1);
    EXPECT_EQ(syncs.channel.load(), s);
    EXPECT_EQ(BASS_ChannelPlay(s, 0), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    // Played again from a position, it ends (and tells) once more.
    ASSERT_TRUE(BASS_ChannelSetPosition(s, 2000 * 4, BASS_POS_BYTE));
    ASSERT_TRUE(BASS_ChannelPlay(s, 0));
    ASSERT_TRUE(eventually([&] { return syncs.calls.load() == 2; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(syncs.calls.load(), 2);
    ASSERT_TRUE(BASS_ChannelRemoveSync(s, sync));
    EXPECT_EQ(BASS_ChannelRemoveSync(s, sync), 0);
    ASSERT_TRUE(BASS_ChannelPlay(s, 1));
    ASSERT_TRUE(eventually([&] { return BASS_ChannelIsActive(s) == BASS_ACTIVE_STOPPED; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(syncs.calls.load(), 2);
}

TEST_F(TransportTest, EndSyncOfDecodingChannelsAndLoopingModules) {
    HSTREAM s = BASS_StreamCreateFile(0, wav("short.wav", 44100, 2, noise(5000, 2, 45)).c_str(), 0, 0,
                                      BASS_STREAM_DECODE);
    ASSERT_NE(s, 0u);
    ASSERT_NE(BASS_ChannelSetSync(s, BASS_SYNC_END, 0, countingSync, &syncs), 0u);
    EXPECT_EQ(readAll(s, 4096).size(), 10000u);
    int16_t spare[4];
    EXPECT_EQ(BASS_ChannelGetData(s, spare, sizeof spare), 0u);
    EXPECT_EQ(syncs.calls.load(), 1);
    BASS_StreamFree(s);

    // A looping module tells the end of every pass and goes on; its length
    // and its position are those of one pass.
    const std::string mod = dir.file("tiny.mod");
    dectest::writeBytes(mod, dectest::tinyModule());
    HMUSIC once = BASS_MusicLoad(0, mod.c_str(), 0, 0, BASS_STREAM_DECODE, 44100);
    HMUSIC looping = BASS_MusicLoad(0, mod.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_LOOP, 44100);
    ASSERT_NE(once, 0u);
    ASSERT_NE(looping, 0u);
    // The tiny module's pass: eight rows of six ticks at 125 BPM.
    const uint64_t pass = 42336 * 4;
    EXPECT_EQ(BASS_ChannelGetLength(once, BASS_POS_BYTE), pass);
    EXPECT_EQ(BASS_ChannelGetLength(looping, BASS_POS_BYTE), pass);
    SyncCounter loops;
    ASSERT_NE(BASS_ChannelSetSync(looping, BASS_SYNC_END, 0, countingSync, &loops), 0u);
    const auto twoAndAHalf = readFrames(looping, pass / 4 * 5 / 2, 4);
    EXPECT_EQ(twoAndAHalf.size(), pass / 4 * 5 / 2 * 2);
    EXPECT_EQ(loops.calls.load(), 2);
    const uint64_t pos = BASS_ChannelGetPosition(looping, BASS_POS_BYTE);
    EXPECT_NEAR(static_cast<double>(pos), static_cast<double>(pass / 2), 4410.0 * 4);
    BASS_MusicFree(once);
    BASS_MusicFree(looping);
}

TEST_F(TransportTest, LengthAndSecondsInTheChannelsOwnTerms) {
    HSTREAM s = BASS_StreamCreateFile(0, wav("mono.wav", 48000, 1, noise(72000, 1, 46)).c_str(), 0, 0,
                                      BASS_STREAM_DECODE);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(BASS_ChannelGetLength(s, BASS_POS_BYTE), 144000u);
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(s, 144000), 1.5);
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(s, 1), 0.0); // whole frames
    EXPECT_EQ(BASS_ChannelGetLength(s, 7), ~uint64_t(0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    // Tags that the file does not have.
    EXPECT_EQ(BASS_ChannelGetTags(s, BASS_TAG_TITLE), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_EQ(BASS_ChannelGetTags(s, 77), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
}

// --- Tags ---------------------------------------------------------------------

// A 16-bit file written through libsndfile with the given strings.
void writeTagged(const std::string &path, int format, const std::vector<int16_t> &samples, const char *title,
                 const char *artist, const char *album) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format | SF_FORMAT_PCM_16;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    if (title)
        sf_set_string(f, SF_STR_TITLE, title);
    if (artist)
        sf_set_string(f, SF_STR_ARTIST, artist);
    if (album)
        sf_set_string(f, SF_STR_ALBUM, album);
    sf_writef_short(f, samples.data(), static_cast<sf_count_t>(samples.size() / 2));
    sf_close(f);
}

struct Tags {
    std::string title, artist, album; // "" where the file has none
};

Tags tagsOf(HCHANNEL ch) {
    auto get = [ch](uint32_t tag) {
        const char *text = BASS_ChannelGetTags(ch, tag);
        return std::string(text ? text : "");
    };
    return Tags{get(BASS_TAG_TITLE), get(BASS_TAG_ARTIST), get(BASS_TAG_ALBUM)};
}

TEST_F(TransportTest, TagsOfEveryKindOfFileAsUtf8) {
    const auto signal = noise(44100, 2, 48);
    struct Case {
        const char *what;
        std::string path;
        Tags expected;
    };
    std::vector<Case> cases;
    cases.push_back({"FLAC", dir.file("tagged.flac"), {"Grüße aus Köln", "Änne & 日本", "Live"}});
    writeTagged(cases.back().path, SF_FORMAT_FLAC, signal, "Grüße aus Köln", "Änne & 日本", "Live");
    cases.push_back({"WAV", dir.file("tagged.wav"), {"Plain title", "Someone", ""}});
    writeTagged(cases.back().path, SF_FORMAT_WAV, signal, "Plain title", "Someone", nullptr);
    const std::string mod = dir.file("titled.mod");
    auto bytes = dectest::tinyModule();
    const std::string modTitle = "tiny tune";
    std::copy(modTitle.begin(), modTitle.end(), bytes.begin());
    dectest::writeBytes(mod, bytes);
    cases.push_back({"module", mod, {"tiny tune", "", ""}});

    const bool haveLame = std::string(LAME_EXECUTABLE).find("NOTFOUND") == std::string::npos;
    const std::string plainMp3 = dir.file("plain.mp3");
    if (haveLame) {
        const std::string source = dir.file("source.wav");
        WriteWav16(source, 44100, 2, signal);
        auto lame = [&](const std::string &options, const std::string &out) {
            // lame reads its tag texts in the locale's encoding: UTF-8 here.
            const std::string command = "LC_ALL=C.UTF-8 " + std::string(LAME_EXECUTABLE) + " --quiet -b 128 " + options + " " +
                                        dectest::shellQuote(source) + " " + dectest::shellQuote(out);
            EXPECT_TRUE(dectest::runCommand(command, nullptr)) << command;
        };
        lame("", plainMp3);
        cases.push_back({"MP3 with ID3v2", dir.file("v2.mp3"), {"Ünïcödé ★ title", "Ärtist", "Albüm"}});
        lame("--id3v2-only --id3v2-utf16 --tt 'Ünïcödé ★ title' --ta 'Ärtist' --tl 'Albüm'", cases.back().path);
        cases.push_back({"MP3 with ID3v1", dir.file("v1.mp3"), {"Old style", "Band", ""}});
        lame("--id3v1-only --tt 'Old style' --ta 'Band'", cases.back().path);
    }
    for (const Case &c : cases) {
        HSTREAM s = BASS_StreamCreateFile(0, c.path.c_str(), 0, 0, BASS_STREAM_DECODE);
        if (!s)
            s = BASS_MusicLoad(0, c.path.c_str(), 0, 0, BASS_STREAM_DECODE, 44100);
        ASSERT_NE(s, 0u) << c.what;
        const Tags t = tagsOf(s);
        EXPECT_EQ(t.title, c.expected.title) << c.what;
        EXPECT_EQ(t.artist, c.expected.artist) << c.what;
        EXPECT_EQ(t.album, c.expected.album) << c.what;
        // Reading the tags changes not a single decoded sample.
        if (haveLame && c.path.size() > 4 && c.path.compare(c.path.size() - 4, 4, ".mp3") == 0) {
            HSTREAM plain = BASS_StreamCreateFile(0, plainMp3.c_str(), 0, 0, BASS_STREAM_DECODE);
            EXPECT_EQ(readAll(s, 8192), readAll(plain, 8192)) << c.what;
            BASS_StreamFree(plain);
        }
        BASS_StreamFree(s);
        BASS_MusicFree(s);
    }
}

// --- Against the sound server: the position lags what was rendered by what
// the server still holds, and never runs ahead of it. ------------------------

TEST(PlaybackEndToEndPosition, LagsTheRenderedFramesByTheServersQueue) {
    if (!std::getenv("PULSE_SERVER"))
        GTEST_SKIP() << "PULSE_SERVER is not set: run under scripts/with-sound-server.sh";
    TempDir dir;
    static Recorder recorder(44100 * 2 * 10); // outlives the device's thread
    recorder.count = 0;
    DeviceGuard guard;
    ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_Start());
    const std::string path = dir.file("noise.wav");
    WriteWav16(path, 44100, 2, noise(44100 * 8, 2, 47));
    HSTREAM s = BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
    ASSERT_NE(s, 0u);
    ASSERT_NE(BASS_ChannelSetDSP(s, recordingDsp, &recorder, 0), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(s, 0));
    std::this_thread::sleep_for(500ms); // the server's clock settles
    std::vector<double> lagsMs;
    for (int i = 0; i < 150; ++i) {
        const uint64_t pos = BASS_ChannelGetPosition(s, BASS_POS_BYTE) / 4;
        const size_t rendered = recorder.frames();
        EXPECT_LE(pos, rendered);
        lagsMs.push_back(1000.0 * (static_cast<double>(rendered) - static_cast<double>(pos)) / 44100.0);
        std::this_thread::sleep_for(10ms);
    }
    std::sort(lagsMs.begin(), lagsMs.end());
    const double median = lagsMs[lagsMs.size() / 2];
    // The server holds tens of milliseconds; a position that ignored it would
    // lag by about nothing, one that stood still by seconds.
    EXPECT_GT(median, 5.0);
    EXPECT_LT(median, 500.0);
}

// --- While nothing plays, the engine's thread sleeps. ---------------------------

// Context switches of every thread of this process so far.
long contextSwitches() {
    long total = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::atol(line.substr(line.find(':') + 1).c_str());
    }
    return total;
}

// Plays a short file to its end, pauses a long one: after each the process
// must come to rest (a thread that rendered silence or polled would switch
// tens of times a second), and playing again must start.
void expectRestWhenNothingPlays(const TempDir &dir, const std::function<void()> &checkResting) {
    static CallCounter counter; // outlives the device's thread
    const std::string shortFile = dir.file("short.wav"), longFile = dir.file("long.wav");
    WriteWav16(shortFile, 44100, 2, noise(8820, 2, 49));
    WriteWav16(longFile, 44100, 2, noise(44100 * 5, 2, 50));
    ASSERT_TRUE(BASS_Start());
    HSTREAM a = BASS_StreamCreateFile(0, shortFile.c_str(), 0, 0, 0);
    HSTREAM b = BASS_StreamCreateFile(0, longFile.c_str(), 0, 0, 0);
    ASSERT_NE(BASS_ChannelSetDSP(b, countingDsp, &counter, 0), 0u);
    for (int round = 0; round < 2; ++round) {
        if (round == 0) {
            ASSERT_TRUE(BASS_ChannelPlay(a, 0));
            ASSERT_TRUE(eventually([&] { return BASS_ChannelIsActive(a) == BASS_ACTIVE_STOPPED; }));
        } else {
            ASSERT_TRUE(BASS_ChannelPlay(b, 0));
            ASSERT_TRUE(eventually([&] { return counter.calls.load() > 3; }));
            ASSERT_TRUE(BASS_ChannelPause(b));
        }
        std::this_thread::sleep_for(400ms); // what was queued plays out
        checkResting();
        const long before = contextSwitches();
        std::this_thread::sleep_for(1s);
        // A thread that still went round every 23 ms block would switch over
        // 40 times; this thread's own sleep and a sanitizer's helper thread
        // (ten times a second) stay well below 20.
        EXPECT_LE(contextSwitches() - before, 20) << (round == 0 ? "after the end" : "while paused");
    }
    const uint64_t calls = counter.calls.load();
    ASSERT_TRUE(BASS_ChannelPlay(b, 0));
    EXPECT_TRUE(eventually([&] { return counter.calls.load() > calls + 3; }));
}

TEST_F(TransportTest, SilentDeviceRestsWhileNothingPlays) {
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    expectRestWhenNothingPlays(dir, [] {});
}

TEST(PlaybackEndToEndIdle, StreamIsCorkedAndTheThreadRestsWhileNothingPlays) {
    if (!std::getenv("PULSE_SERVER"))
        GTEST_SKIP() << "PULSE_SERVER is not set: run under scripts/with-sound-server.sh";
    TempDir dir;
    DeviceGuard guard;
    ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    expectRestWhenNothingPlays(dir, [] {
        dectest::Bytes out;
        ASSERT_TRUE(dectest::runCommand("pactl list sink-inputs", &out));
        const std::string text(out.begin(), out.end());
        EXPECT_NE(text.find("Corked: yes"), std::string::npos) << text;
    });
}

} // namespace
