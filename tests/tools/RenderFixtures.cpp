#include "RenderFixtures.h"
#include "SoundFiles.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <iterator>
#include <random>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

void WriteWav(const std::string &path, const Pcm &pcm)
{
    testsupport::WriteWav16(path, pcm.rate, pcm.channels, pcm.samples);
}

Pcm ReadWav(const std::string &path)
{
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    Pcm pcm;
    pcm.rate = info.samplerate;
    pcm.channels = info.channels;
    pcm.samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    sf_count_t got = sf_readf_short(f, pcm.samples.data(), info.frames);
    sf_close(f);
    if (got != info.frames)
        throw std::runtime_error("short read from " + path);
    return pcm;
}

Pcm MixedTestSignal(int rate, double seconds)
{
    Pcm pcm;
    pcm.rate = rate;
    size_t frames = static_cast<size_t>(seconds * rate);
    pcm.samples.resize(frames * 2);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> loud(-32768, 32767);
    const double pi = 3.14159265358979323846;
    for (size_t n = 0; n < frames; ++n) {
        double t = static_cast<double>(n) / rate;
        double part = t / seconds; // 0..1 through the signal
        int16_t left, right;
        if (part < 0.25) { // loud noise
            left = static_cast<int16_t>(loud(random));
            right = static_cast<int16_t>(loud(random) / 2);
        } else if (part < 0.55) { // a quiet tone, different on each side
            left = static_cast<int16_t>(std::lround(300 * std::sin(2 * pi * 440 * t)));
            right = static_cast<int16_t>(std::lround(700 * std::sin(2 * pi * 1234 * t)));
        } else if (part < 0.65) { // silence
            left = right = 0;
        } else if (part < 0.8) { // a full-scale square
            bool high = static_cast<long>(t * 220 * 2) % 2 == 0;
            left = high ? 32767 : -32768;
            right = high ? -32768 : 32767;
        } else { // a tone at medium level
            left = static_cast<int16_t>(std::lround(9000 * std::sin(2 * pi * 60 * t)));
            right = static_cast<int16_t>(std::lround(9000 * std::sin(2 * pi * 5000 * t)));
        }
        pcm.samples[2 * n] = left;
        pcm.samples[2 * n + 1] = right;
    }
    return pcm;
}

std::vector<uint8_t> TinyModule()
{
    const size_t sampleWords = 16; // a 32-byte looped square wave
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

    std::vector<uint8_t> pattern(64 * 4 * 4, 0);
    const int period = 428; // C-2
    uint8_t *cell = pattern.data(); // row 0, channel 0
    cell[0] = static_cast<uint8_t>((1 & 0xF0) | ((period >> 8) & 0x0F));
    cell[1] = static_cast<uint8_t>(period & 0xFF);
    cell[2] = static_cast<uint8_t>(((1 & 0x0F) << 4) | 0xF); // sample 1, effect F (speed)
    cell[3] = 1;                                             // speed 1
    uint8_t *cell2 = pattern.data() + 4; // row 0, channel 1: the same note
    std::memcpy(cell2, cell, 4);
    cell2[2] = static_cast<uint8_t>((1 & 0x0F) << 4);
    cell2[3] = 0;
    mod.insert(mod.end(), pattern.begin(), pattern.end());

    for (size_t i = 0; i < sampleWords * 2; ++i)
        mod.push_back(i < sampleWords ? 100 : static_cast<uint8_t>(-100));
    return mod;
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

ProcessResult RunEqrender(const std::vector<std::string> &args, const std::string &stdoutPath)
{
    char errName[] = "/tmp/eqrender-stderr.XXXXXX";
    int errFd = mkstemp(errName);
    if (errFd < 0)
        throw std::runtime_error("mkstemp failed");
    std::vector<std::string> argvStrings = {EQRENDER_PATH};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &s : argvStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        int outFd = open(stdoutPath.empty() ? "/dev/null" : stdoutPath.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (outFd < 0)
            _exit(127);
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ProcessResult result;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    std::ifstream err(errName);
    result.standardError.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    close(errFd);
    unlink(errName);
    return result;
}

size_t LineCount(const std::string &s)
{
    size_t lines = static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
    if (!s.empty() && s.back() != '\n')
        ++lines;
    return lines;
}
