/*
 * Builds the inputs for the renderer's tests and runs the eqrender binary on them. WAV files are
 * written through the shared 16-bit writer and read back with libsndfile as 16-bit samples.
 * TinyModule assembles a module file byte by byte, and WriteBytes stores it. The three Run
 * functions start EQRENDER_PATH as a child process in three settings: on plain files, after a
 * shell pipeline, or on a pseudo-terminal. Each one returns the exit code and everything written
 * to stderr in a ProcessResult, and the exit code stays -1 unless the child exited normally.
 */
#include "RenderFixtures.h"
#include "SoundFiles.h"
#include "TestSignals.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <random>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

void WriteWav(const std::string &path, const Pcm &pcm) {
    testsupport::WriteWav16(path, pcm.rate, pcm.channels, pcm.samples);
}

// Opens the file with libsndfile whatever its format and reads every frame converted to 16-bit
// shorts, so the buffer is sized to frames × channels interleaved samples.
Pcm ReadWav(const std::string &path) {
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    // With no handle yet, sf_strerror(nullptr) reports why this open failed.
    if (!f)
        throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    Pcm pcm;
    pcm.rate = info.samplerate;
    pcm.channels = info.channels;
    pcm.samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    sf_count_t got = sf_readf_short(f, pcm.samples.data(), info.frames);
    // The file is closed before the check so that a throw leaves no handle open.
    sf_close(f);
    // A read that stops before info.frames, such as a truncated file, throws instead of returning
    // a buffer whose tail is still zero.
    if (got != info.frames)
        throw std::runtime_error("short read from " + path);
    return pcm;
}

Pcm MixedTestSignal(int rate, double seconds) {
    Pcm pcm;
    pcm.rate = rate;
    pcm.samples = testsupport::ProgrammeOfParts(rate, seconds);
    return pcm;
}

std::vector<uint8_t> TinyModule() {
    const size_t sampleWords = 16; // a 32-byte looped square wave
    // The 1084-byte header is zero-filled, so every field set to nothing below is zero: the other
    // samples' records and the rest of the order list. The title sits at 0, the first sample's
    // record at 20, the order list at 950 and the tag at 1080.
    std::vector<uint8_t> mod(1084, 0);
    std::memcpy(mod.data(), "eqrender test", 13);
    uint8_t *sample1 = mod.data() + 20;
    std::memcpy(sample1, "square", 6);
    sample1[22] = 0;
    sample1[23] = sampleWords; // length in words, big-endian
    sample1[24] = 0;           // finetune
    sample1[25] = 64;          // volume
    sample1[26] = 0;           // loop start (words)
    sample1[27] = 0;
    sample1[28] = 0; // loop length (words): the whole sample
    sample1[29] = sampleWords;
    mod[950] = 1;   // one position in the order list
    mod[951] = 127; // restart byte as trackers write it
    mod[952] = 0;   // position 0 plays pattern 0
    std::memcpy(mod.data() + 1080, "M.K.", 4);

    // One pattern of 64 rows × 4 channels × 4 bytes per cell, all of them empty except the first
    // two cells of row 0.
    std::vector<uint8_t> pattern(64 * 4 * 4, 0);
    const int period = 428; // C-2
    uint8_t *cell = pattern.data(); // row 0, channel 0
    // Byte 0 holds the sample number's high nibble and the period's top four bits. Period 428 is
    // 0x1AC, so byte 0 is 0x01 and byte 1 is 0xAC.
    cell[0] = static_cast<uint8_t>((1 & 0xF0) | ((period >> 8) & 0x0F));
    cell[1] = static_cast<uint8_t>(period & 0xFF);
    // The sample number's low nibble goes in the high half of byte 2 and effect F in the low half,
    // giving 0x1F. Byte 3 holds the effect's parameter.
    cell[2] = static_cast<uint8_t>(((1 & 0x0F) << 4) | 0xF); // sample 1, effect F (speed)
    cell[3] = 1;                                             // speed 1
    uint8_t *cell2 = pattern.data() + 4; // row 0, channel 1: the same note
    std::memcpy(cell2, cell, 4);
    // Channel 1 keeps the note but clears the effect, so only channel 0 sets the speed.
    cell2[2] = static_cast<uint8_t>((1 & 0x0F) << 4);
    cell2[3] = 0;
    mod.insert(mod.end(), pattern.begin(), pattern.end());

    // The 32 sample bytes follow the pattern: 16 of +100, then 16 of -100 (stored as byte 156),
    // which is one period of the looped square.
    for (size_t i = 0; i < sampleWords * 2; ++i)
        mod.push_back(i < sampleWords ? 100 : static_cast<uint8_t>(-100));
    return mod;
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream failed, so this one check covers both opening and
    // writing.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

ProcessResult RunEqrender(const std::vector<std::string> &args, const std::string &stdoutPath) {
    // The stderr file is created in the parent, so the child inherits its descriptor and the
    // parent still knows its name to read it back afterwards.
    char errName[] = "/tmp/eqrender-stderr.XXXXXX";
    int errFd = mkstemp(errName);
    if (errFd < 0)
        throw std::runtime_error("mkstemp failed");
    // argv's pointers point into argvStrings, which must stay alive and unchanged until execv.
    std::vector<std::string> argvStrings = {EQRENDER_PATH};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &s : argvStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        // The output file is opened in the child, so only the child creates or truncates it. An
        // empty stdoutPath sends stdout to /dev/null.
        int outFd = open(stdoutPath.empty() ? "/dev/null" : stdoutPath.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit in the child skips the parent's exit handlers and stream flushing, and the parent
        // sees 127 as the exit code.
        if (outFd < 0)
            _exit(127);
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ProcessResult result;
    int status = 0;
    // A failed fork (pid < 0) or a child killed by a signal leaves exitCode at -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    // The file is read by name once the child has exited, so it holds all of the child's stderr.
    std::ifstream err(errName);
    result.standardError.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    close(errFd);
    unlink(errName);
    return result;
}

// Each quote ends the quoted run, adds an escaped quote and starts a new run. For example, it's
// becomes 'it'\''s'.
std::string ShellQuote(const std::string &text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

ProcessResult RunEqrenderAfter(const std::string &producer, const std::vector<std::string> &args,
                               const std::string &stdoutPath) {
    char errName[] = "/tmp/eqrender-stderr.XXXXXX";
    int errFd = mkstemp(errName);
    if (errFd < 0)
        throw std::runtime_error("mkstemp failed");
    // mkstemp only reserves a unique name here. Its descriptor is closed because the shell's 2>
    // redirection opens the file again.
    close(errFd);
    // The producer is inserted as raw shell text. Only eqrender's path and arguments are quoted.
    std::string command = producer + " | " + ShellQuote(EQRENDER_PATH);
    for (const std::string &a : args)
        command += " " + ShellQuote(a);
    // These redirections bind to eqrender alone, so the producer's stderr is not captured.
    command += " > " + ShellQuote(stdoutPath.empty() ? "/dev/null" : stdoutPath) + " 2> " +
               ShellQuote(errName);
    // std::system returns a wait status, or -1 if no shell could be run. The pipeline's status is
    // that of its last command, eqrender.
    const int status = std::system(command.c_str());
    ProcessResult result;
    if (status != -1 && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    std::ifstream err(errName);
    result.standardError.assign(std::istreambuf_iterator<char>(err),
                                std::istreambuf_iterator<char>());
    unlink(errName);
    return result;
}

ProcessResult RunEqrenderOnTerminal(const std::vector<std::string> &args, bool stdinToo,
                                    std::string *shown) {
    int terminal = -1, side = -1;
    // openpty gives a terminal end for the parent and a side end for the child, so the child's
    // stdout (and stdin when stdinToo) passes isatty.
    if (openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    int errPipe[2];
    // stderr goes through a pipe rather than the terminal, which keeps it out of *shown.
    if (pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> argvStrings = {EQRENDER_PATH};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &s : argvStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(side, STDOUT_FILENO);
        if (stdinToo)
            dup2(side, STDIN_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent must close its copy of the pipe's write end, or the read loop below would never
    // see end of file.
    close(side);
    close(errPipe[1]);
    ProcessResult result;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    char buffer[4096];
    ssize_t n;
    // Reads until end of file, which comes once the child's write end is closed at its exit.
    while ((n = read(errPipe[0], buffer, sizeof buffer)) > 0)
        result.standardError.append(buffer, static_cast<size_t>(n));
    close(errPipe[0]);
    // What reached the terminal: whatever its side holds now that the
    // program has ended.
    shown->clear();
    // A zero timeout reads only what is already queued on the terminal and stops as soon as
    // nothing is left, without blocking. shown must not be null.
    pollfd ready{terminal, POLLIN, 0};
    while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) &&
           (n = read(terminal, buffer, sizeof buffer)) > 0)
        shown->append(buffer, static_cast<size_t>(n));
    close(terminal);
    return result;
}

// "a\nb" and "a\nb\n" both count 2, "a\n" counts 1, and "" counts 0.
size_t LineCount(const std::string &s) {
    size_t lines = static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
    if (!s.empty() && s.back() != '\n')
        ++lines;
    return lines;
}
