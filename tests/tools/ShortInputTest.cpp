// eqrender and inputs that are not what their headers say, and renders that
// are sent signals: one line on stderr, the render kept, dispositions that
// the caller chose respected.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "RenderFixtures.h"
#include "SoundFiles.h"

namespace {

std::vector<uint8_t> FileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Put32le(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

size_t DataChunkSizeAt(const std::vector<uint8_t> &wav) {
    const char tag[] = "data";
    auto at = std::search(wav.begin(), wav.end(), tag, tag + 4);
    return at == wav.end() ? 0 : static_cast<size_t>(at - wav.begin()) + 4;
}

// The N in "input ended early: N of M frames", or -1.
long EarlyFrames(const std::string &message, uint64_t ofFrames) {
    std::smatch m;
    std::regex pattern("input ended early: ([0-9]+) of " + std::to_string(ofFrames) + " frames\n");
    return std::regex_search(message, m, pattern) ? std::stol(m[1]) : -1;
}

struct ShortCase {
    const char *name;
    int format;                    // written through libsndfile
    double keep;                   // the part of the file's audio bytes that stays
    std::vector<std::string> args; // after INPUT OUTPUT
    long expectedFrames;           // the N said; -1: some, fewer than the header's; 0: no message
};

TEST(ShortInput, EndingBeforeTheHeadersLengthIsSaidInOneLineAndTheRenderKept) {
    const size_t frames = 20000;
    const std::vector<ShortCase> cases = {
        {"WAV cut to half", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5, {}, 10000},
        {"WAV cut inside a frame", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.50001, {}, 10000},
        {"AIFF cut to half", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 0.5, {}, 10000},
        {"FLAC cut to half", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.5, {}, -1},
        {"WAV cut to half, resampled", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5, {"--rate", "22050"}, -1},
        {"whole WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0, {}, 0},
        {"whole FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0, {}, 0},
        {"whole WAV, resampled", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0, {"--rate", "30000"}, 0},
        {"cut WAV, --seconds stops first", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5, {"--seconds", "0.1"}, 0},
    };
    const Pcm signal = MixedTestSignal(44100, static_cast<double>(frames) / 44100);
    for (const ShortCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testsupport::WriteSoundFile(dir.file("whole"), c.format, 44100, 2, signal.samples);
        std::vector<uint8_t> bytes = FileBytes(dir.file("whole"));
        // libsndfile writes the audio last: the header and the first part stay.
        const size_t audioBytes = c.format == (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) ? bytes.size() - 100 : frames * 4;
        bytes.resize(bytes.size() - audioBytes + static_cast<size_t>(audioBytes * c.keep));
        WriteBytes(dir.file("in put é"), bytes);

        std::vector<std::string> args = {dir.file("in put é"), dir.file("out.wav")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessResult run = RunEqrender(args);
        EXPECT_EQ(run.exitCode, 0) << run.standardError;
        Pcm out = ReadWav(dir.file("out.wav"));
        if (c.expectedFrames == 0) {
            EXPECT_EQ(run.standardError, "");
            continue;
        }
        EXPECT_EQ(LineCount(run.standardError), 1u) << run.standardError;
        EXPECT_EQ(run.standardError.rfind("eqrender: " + dir.file("in put é") + ": ", 0), 0u) << run.standardError;
        const long said = EarlyFrames(run.standardError, frames);
        if (c.expectedFrames > 0) {
            EXPECT_EQ(said, c.expectedFrames) << run.standardError;
            EXPECT_EQ(out.Frames(), static_cast<size_t>(c.expectedFrames)) << "the render is kept";
            EXPECT_TRUE(std::equal(out.samples.begin(), out.samples.end(), signal.samples.begin()));
        } else {
            // FLAC stops at the last whole frame it can decode.
            EXPECT_GT(said, 0) << run.standardError;
            EXPECT_LT(said, 12000) << run.standardError;
            EXPECT_GT(out.Frames(), 0u) << "the render is kept";
        }
    }
}

// The file shrinks while eqrender reads it: the render is written to a pipe
// that the test reads, so the cut falls well after what has been read.
TEST(ShortInput, AFileCutWhileItIsReadIsSaidToEndEarly) {
    TempDir dir;
    const size_t frames = 30 * 44100, keptFrames = 600000;
    const Pcm signal = MixedTestSignal(44100, 30.0);
    WriteWav(dir.file("long.wav"), signal);
    ASSERT_EQ(FileBytes(dir.file("long.wav")).size(), 44 + frames * 4);

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    char errName[] = "/tmp/eqrender-stderr.XXXXXX";
    int errFd = mkstemp(errName);
    ASSERT_GE(errFd, 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        close(pipeFds[0]);
        execl(EQRENDER_PATH, EQRENDER_PATH, dir.file("long.wav").c_str(), "-", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    std::vector<uint8_t> raw;
    auto readSome = [&](size_t limit) {
        uint8_t buffer[65536];
        while (raw.size() < limit) {
            ssize_t n = read(pipeFds[0], buffer, std::min(sizeof buffer, limit - raw.size()));
            if (n <= 0)
                return;
            raw.insert(raw.end(), buffer, buffer + n);
        }
    };
    // eqrender waits on the full pipe, having read little more than this.
    readSome(1 << 20);
    ASSERT_EQ(raw.size(), 1u << 20);
    ASSERT_EQ(truncate(dir.file("long.wav").c_str(), static_cast<off_t>(44 + keptFrames * 4)), 0);
    readSome(SIZE_MAX);
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::ifstream errIn(errName);
    const std::string standardError((std::istreambuf_iterator<char>(errIn)), std::istreambuf_iterator<char>());
    close(errFd);
    unlink(errName);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << standardError;
    EXPECT_EQ(LineCount(standardError), 1u) << standardError;
    EXPECT_EQ(EarlyFrames(standardError, frames), static_cast<long>(keptFrames)) << standardError;
    ASSERT_EQ(raw.size(), keptFrames * 4) << "everything up to the cut is rendered";
    for (size_t i = 0; i < keptFrames * 2; i += 997)
        ASSERT_EQ(static_cast<int16_t>(raw[2 * i] | raw[2 * i + 1] << 8), signal.samples[i]) << "sample " << i;
}

// What an interrupted writer leaves (eqrender's own output too, when it is
// killed): the data chunk says 0 bytes. The audio is read to the end of the
// file, and eqrender says so.
TEST(ShortInput, AWavWithAnUnwrittenLengthIsReadToTheEndAndSaidSo) {
    TempDir dir;
    const Pcm signal = MixedTestSignal(44100, 0.5);
    WriteWav(dir.file("whole.wav"), signal);
    std::vector<uint8_t> bytes = FileBytes(dir.file("whole.wav"));
    const size_t sizeAt = DataChunkSizeAt(bytes);
    ASSERT_GT(sizeAt, 0u);
    Put32le(bytes, 4, static_cast<uint32_t>(sizeAt + 4 - 8));
    Put32le(bytes, sizeAt, 0);
    WriteBytes(dir.file("unfinished.wav"), bytes);

    ProcessResult run = RunEqrender({dir.file("unfinished.wav"), dir.file("out.wav")});
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(LineCount(run.standardError), 1u) << run.standardError;
    EXPECT_NE(run.standardError.find("data chunk of 0 bytes"), std::string::npos) << run.standardError;
    EXPECT_NE(run.standardError.find("read the audio to the end of the file: " +
                                     std::to_string(signal.Frames()) + " frames"),
              std::string::npos)
        << run.standardError;
    EXPECT_EQ(ReadWav(dir.file("out.wav")).samples, signal.samples);
}

// A render started under nohup, or as a script's background job (SIGINT
// ignored), keeps ignoring those signals and finishes; with the default
// disposition the signal ends it and its partial output is removed.
TEST(RenderSignals, InheritedIgnoredSignalsStayIgnoredAndOthersCleanUp) {
    struct Case {
        const char *name;
        bool underNohup;
        bool ignoreSigint;
        int signal;
        bool survives;
    } cases[] = {
        {"nohup, SIGHUP", true, false, SIGHUP, true},
        {"SIGINT ignored, SIGINT", false, true, SIGINT, true},
        {"default, SIGHUP", false, false, SIGHUP, false},
        {"default, SIGINT", false, false, SIGINT, false},
    };
    const Pcm signal = MixedTestSignal(44100, 10.0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteWav(dir.file("in.wav"), signal);
        pid_t pid = fork();
        if (pid == 0) {
            int devNull = open("/dev/null", O_RDWR);
            dup2(devNull, STDIN_FILENO);
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
            if (c.ignoreSigint)
                ::signal(SIGINT, SIG_IGN);
            const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
            // A small block keeps the render busy for a while.
            if (c.underNohup)
                execlp("nohup", "nohup", EQRENDER_PATH, in.c_str(), out.c_str(), "--block", "2",
                       static_cast<char *>(nullptr));
            else
                execl(EQRENDER_PATH, EQRENDER_PATH, in.c_str(), out.c_str(), "--block", "2",
                      static_cast<char *>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        // Once the temporary output exists, the handlers are in place.
        bool rendering = false;
        for (int i = 0; i < 30000 && !rendering; ++i) {
            for (const std::string &name : dir.entries())
                rendering = rendering || name.rfind(".out.wav.eqrender-", 0) == 0;
            if (!rendering)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(rendering) << "no temporary output appeared";
        // Stopped, it cannot finish between the check and the signal.
        kill(pid, SIGSTOP);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
        if (!WIFSTOPPED(status)) {
            ADD_FAILURE() << "the render finished before it could be interrupted";
            continue;
        }
        kill(pid, c.signal);
        kill(pid, SIGCONT);
        do {
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
        } while (!WIFEXITED(status) && !WIFSIGNALED(status));
        if (c.survives) {
            ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.wav", "out.wav"}));
            EXPECT_EQ(ReadWav(dir.file("out.wav")).Frames(), signal.Frames());
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), c.signal);
            EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.wav"})) << "the partial output is removed";
        }
    }
}

} // namespace
