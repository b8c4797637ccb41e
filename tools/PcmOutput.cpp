#include "PcmOutput.h"

#include <sndfile.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t WriteChunkFrames = 1u << 16;
constexpr size_t BytesPerFrame = 4;

// The temporary file's name, kept where a signal handler can reach it: an
// interrupted render removes its partial output like a failed one.
char PendingTempPath[4096];
volatile sig_atomic_t HavePendingTemp = 0;
const int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveTempAndDie(int signalNumber) {
    if (HavePendingTemp)
        unlink(PendingTempPath);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Only a signal whose disposition is still the default gets the handler: a
// render started under nohup, or as a background job that ignores SIGINT,
// keeps ignoring what it was told to ignore (and finishes its output).
volatile sig_atomic_t InstalledHandler[sizeof CleanupSignals / sizeof CleanupSignals[0]] = {};

void WatchTemp(const std::string &path) {
    if (path.size() >= sizeof PendingTempPath)
        return;
    std::memcpy(PendingTempPath, path.c_str(), path.size() + 1);
    HavePendingTemp = 1;
    for (size_t i = 0; i < sizeof CleanupSignals / sizeof CleanupSignals[0]; ++i) {
        struct sigaction current {};
        if (sigaction(CleanupSignals[i], nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction cleanup {};
        cleanup.sa_handler = RemoveTempAndDie;
        sigemptyset(&cleanup.sa_mask);
        if (sigaction(CleanupSignals[i], &cleanup, nullptr) == 0)
            InstalledHandler[i] = 1;
    }
}

// Holds the cleanup signals back while the temporary file is created and
// recorded, so that none can end the process between the two and leave the
// file behind; one that came meanwhile is handled when they are let through.
class CleanupSignalsHeld {
public:
    CleanupSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int s : CleanupSignals)
            sigaddset(&held, s);
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~CleanupSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    CleanupSignalsHeld(const CleanupSignalsHeld &) = delete;
    CleanupSignalsHeld &operator=(const CleanupSignalsHeld &) = delete;

private:
    sigset_t previous_;
};

void ForgetTemp() {
    for (size_t i = 0; i < sizeof CleanupSignals / sizeof CleanupSignals[0]; ++i)
        if (InstalledHandler[i]) {
            signal(CleanupSignals[i], SIG_DFL);
            InstalledHandler[i] = 0;
        }
    HavePendingTemp = 0;
}

std::string Directory(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HostIsLittleEndian() {
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
}

} // namespace

PcmOutput::PcmOutput(const std::string &path, uint32_t sampleRate, uint32_t maxFramesPerCommit)
    : path_(path), target_(path), toStdout_(path == "-") {
    size_t capacityFrames = WriteChunkFrames > maxFramesPerCommit ? WriteChunkFrames : maxFramesPerCommit;
    buffer_.resize(capacityFrames * BytesPerFrame);
    if (toStdout_)
        return;

    // The finished file replaces OUTPUT by a rename. A link is followed so
    // that the file it points to is replaced, not the link; anything but a
    // regular file (a device such as /dev/null, a pipe) is refused, since a
    // rename would put a file in its place.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char *resolved = realpath(path.c_str(), nullptr)) {
            target_ = resolved;
            std::free(resolved);
        }
    }
    if (stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            throw RenderFailure("cannot write " + path + ": it is a directory");
        if (!S_ISREG(st.st_mode))
            throw RenderFailure("cannot write " + path + ": not a regular file (use - for stdout)");
    }

    tempPath_ = Directory(target_) + "/." + BaseName(target_) + ".eqrender-XXXXXX";
    std::vector<char> name(tempPath_.begin(), tempPath_.end());
    name.push_back('\0');
    int fd;
    {
        CleanupSignalsHeld held;
        fd = mkstemp(name.data());
        if (fd >= 0) {
            tempPath_ = name.data();
            WatchTemp(tempPath_);
        }
    }
    if (fd < 0)
        throw RenderFailure("cannot write " + path + ": " + std::strerror(errno));

    // A new file gets the usual permissions, not mkstemp's private ones.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file_) {
        std::string why = sf_strerror(nullptr); // libsndfile has closed fd
        Discard();
        throw RenderFailure("cannot write " + path + ": " + why);
    }
}

PcmOutput::~PcmOutput() {
    if (!finished_)
        Discard();
}

void PcmOutput::Discard() noexcept {
    if (file_) {
        sf_close(file_);
        file_ = nullptr;
    }
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        tempPath_.clear();
        ForgetTemp();
    }
}

void PcmOutput::CheckLength(const std::string &path, uint64_t frames) {
    if (path != "-" && frames > MaxWavFrames)
        throw RenderFailure("cannot write " + path +
                            ": a WAV file holds at most 4 GiB of sound; render less with --seconds "
                            "or write raw frames to -");
}

uint8_t *PcmOutput::Reserve(uint32_t frames) {
    size_t need = static_cast<size_t>(frames) * BytesPerFrame;
    if (filledBytes_ + need > buffer_.size())
        Flush();
    if (need > buffer_.size())
        buffer_.resize(need);
    return buffer_.data() + filledBytes_;
}

void PcmOutput::Commit(uint32_t frames) {
    filledBytes_ += static_cast<size_t>(frames) * BytesPerFrame;
}

void PcmOutput::Flush() {
    if (filledBytes_ == 0)
        return;
    if (toStdout_) {
        WriteAll(buffer_.data(), filledBytes_); // already little-endian bytes
    } else {
        if (!HostIsLittleEndian())
            for (size_t i = 0; i + 1 < filledBytes_; i += 2)
                std::swap(buffer_[i], buffer_[i + 1]);
        sf_count_t frames = static_cast<sf_count_t>(filledBytes_ / BytesPerFrame);
        // libsndfile would write a wrapped length into the header and succeed.
        CheckLength(path_, framesWritten_ + static_cast<uint64_t>(frames));
        framesWritten_ += static_cast<uint64_t>(frames);
        if (sf_writef_short(file_, reinterpret_cast<const short *>(buffer_.data()), frames) != frames)
            throw RenderFailure("cannot write " + path_ + ": " + sf_strerror(file_));
    }
    filledBytes_ = 0;
}

void PcmOutput::WriteAll(const uint8_t *data, size_t bytes) {
    while (bytes > 0) {
        ssize_t n = write(STDOUT_FILENO, data, bytes);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw RenderFailure(std::string("cannot write to stdout: ") + std::strerror(errno));
        }
        data += n;
        bytes -= static_cast<size_t>(n);
    }
}

void PcmOutput::Finish() {
    Flush();
    if (toStdout_) {
        finished_ = true;
        return;
    }
    int error = sf_error(file_);
    std::string why = error ? sf_strerror(file_) : "";
    if (!error) {
        // Closing rewrites the header with the final length.
        error = sf_close(file_);
        if (error)
            why = sf_error_number(error);
    } else {
        sf_close(file_);
    }
    file_ = nullptr;
    if (error) {
        Discard();
        throw RenderFailure("cannot write " + path_ + ": " + why);
    }
    if (rename(tempPath_.c_str(), target_.c_str()) != 0) {
        std::string reason = std::strerror(errno);
        Discard();
        throw RenderFailure("cannot write " + path_ + ": " + reason);
    }
    tempPath_.clear();
    ForgetTemp();
    finished_ = true;
}
