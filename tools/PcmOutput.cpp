#include "PcmOutput.h"

#include "RateConverter.h"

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

// libsndfile's format for each type but raw: 16-bit PCM where the container
// holds PCM, the codec's own otherwise.
int SndfileFormat(OutputType type) {
    switch (type) {
    case OutputType::Wav:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case OutputType::Flac:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case OutputType::Ogg:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case OutputType::Opus:
        return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case OutputType::Mp3:
        return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    case OutputType::Aiff:
        return SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    case OutputType::W64:
        return SF_FORMAT_W64 | SF_FORMAT_PCM_16;
    case OutputType::Rf64:
        return SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
    case OutputType::Caf:
        return SF_FORMAT_CAF | SF_FORMAT_PCM_16;
    case OutputType::Raw:
        break;
    }
    return 0;
}

// Types whose sizes are 32-bit fields: at most 4 GiB of sound.
bool HasWavSizes(OutputType type) { return type == OutputType::Wav || type == OutputType::Aiff; }

// libsndfile's MP3 encoder refuses the compression level 1.0 itself.
constexpr double MaxMp3CompressionLevel = 0.99;

// The rate Opus works at inside, which a render at another rate is taken to.
constexpr uint32_t OpusRate = 48000;

bool OpusTakesRate(uint32_t rate) {
    for (uint32_t r : {8000u, 12000u, 16000u, 24000u, 48000u})
        if (rate == r)
            return true;
    return false;
}

// A file of its own for a container on stdout: in $TMPDIR (or /tmp), with
// no name, so that nothing is left behind however the render ends.
int UnnamedTempFile(std::string &why) {
    const char *dir = std::getenv("TMPDIR");
    std::string folder = dir && *dir ? dir : "/tmp";
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string name = folder + "/.eqrender-XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    {
        CleanupSignalsHeld held; // unlinked before any signal can end the process
        fd = mkstemp(buffer.data());
        if (fd >= 0)
            unlink(buffer.data());
    }
    if (fd < 0)
        why = std::strerror(errno);
    return fd;
}

} // namespace

PcmOutput::PcmOutput(const std::string &path, OutputType type, std::optional<double> quality,
                     uint32_t sampleRate, uint32_t maxFramesPerCommit)
    : path_(path), target_(path), type_(type), toStdout_(path == "-") {
    if (type == OutputType::Opus && !OpusTakesRate(sampleRate)) {
        converter_ = std::make_unique<RateConverter>(sampleRate, OpusRate);
        sampleRate = OpusRate;
    }
    size_t capacityFrames = WriteChunkFrames > maxFramesPerCommit ? WriteChunkFrames : maxFramesPerCommit;
    buffer_.resize(capacityFrames * BytesPerFrame);
    if (toStdout_) {
        if (type == OutputType::Raw) {
            rawFd_ = STDOUT_FILENO;
            return;
        }
        std::string why;
        spoolFd_ = UnnamedTempFile(why);
        if (spoolFd_ < 0)
            throw RenderFailure("cannot write to stdout: no temporary file for the " +
                                std::string(OutputTypeName(type)) + " data: " + why);
        OpenEncoder(spoolFd_, false, sampleRate, quality);
        return;
    }
    CreateTemp();
    if (type == OutputType::Raw)
        return; // rawFd_ is the temporary file
    const int fd = rawFd_;
    rawFd_ = -1;
    OpenEncoder(fd, true, sampleRate, quality);
}

void PcmOutput::CreateTemp() {
    // The finished file replaces OUTPUT by a rename. A link is followed so
    // that the file it points to is replaced, not the link; anything but a
    // regular file (a device such as /dev/null, a pipe) is refused, since a
    // rename would put a file in its place.
    struct stat st;
    if (lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char *resolved = realpath(path_.c_str(), nullptr)) {
            target_ = resolved;
            std::free(resolved);
        }
    }
    if (stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            throw RenderFailure("cannot write " + path_ + ": it is a directory");
        if (!S_ISREG(st.st_mode))
            throw RenderFailure("cannot write " + path_ +
                                ": not a regular file (use - for stdout)");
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
    if (fd < 0) {
        tempPath_.clear();
        throw RenderFailure("cannot write " + path_ + ": " + std::strerror(errno));
    }

    // A new file gets the usual permissions, not mkstemp's private ones.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    rawFd_ = fd;
}

void PcmOutput::OpenEncoder(int fd, bool closeFd, uint32_t sampleRate,
                            std::optional<double> quality) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = 2;
    info.format = SndfileFormat(type_);
    file_ = sf_open_fd(fd, SFM_WRITE, &info, closeFd ? SF_TRUE : SF_FALSE);
    if (!file_) {
        std::string why = sf_strerror(nullptr); // libsndfile has closed fd if it was to
        Discard();
        throw RenderFailure("cannot write " + path_ + ": " + why);
    }
    if (quality) {
        double level = 1.0 - *quality;
        if (type_ == OutputType::Mp3 && level > MaxMp3CompressionLevel)
            level = MaxMp3CompressionLevel;
        if (sf_command(file_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) != SF_TRUE) {
            std::string why = sf_strerror(file_);
            Discard();
            throw RenderFailure("cannot write " + path_ +
                                ": the encoder does not take --quality (" + why + ")");
        }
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
    if (rawFd_ >= 0 && rawFd_ != STDOUT_FILENO)
        close(rawFd_);
    rawFd_ = -1;
    if (spoolFd_ >= 0)
        close(spoolFd_);
    spoolFd_ = -1;
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        tempPath_.clear();
        ForgetTemp();
    }
}

void PcmOutput::CheckLength(const std::string &path, OutputType type, uint64_t frames) {
    if (HasWavSizes(type) && frames > MaxWavFrames)
        throw RenderFailure(
            "cannot write " + path + ": a" + (type == OutputType::Aiff ? "n AIFF" : " WAV") +
            " file holds at most 4 GiB of sound; render less with --seconds, or write "
            "w64, rf64, caf or raw frames");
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
    if (rawFd_ >= 0) {
        WriteAll(rawFd_, buffer_.data(), filledBytes_); // already little-endian bytes
    } else {
        if (!HostIsLittleEndian())
            for (size_t i = 0; i + 1 < filledBytes_; i += 2)
                std::swap(buffer_[i], buffer_[i + 1]);
        const auto *frames = reinterpret_cast<const int16_t *>(buffer_.data());
        const size_t count = filledBytes_ / BytesPerFrame;
        if (converter_) {
            converted_.clear();
            converter_->Convert(frames, count, converted_);
            Encode(converted_.data(), converted_.size() / 2);
        } else {
            Encode(frames, count);
        }
    }
    filledBytes_ = 0;
}

void PcmOutput::Encode(const int16_t *frames, size_t count) {
    // libsndfile would write a wrapped length into the header and succeed.
    CheckLength(path_, type_, framesWritten_ + static_cast<uint64_t>(count));
    framesWritten_ += static_cast<uint64_t>(count);
    const auto n = static_cast<sf_count_t>(count);
    if (sf_writef_short(file_, reinterpret_cast<const short *>(frames), n) != n)
        throw RenderFailure("cannot write " + path_ + ": " + sf_strerror(file_));
}

void PcmOutput::WriteAll(int fd, const uint8_t *data, size_t bytes) {
    while (bytes > 0) {
        ssize_t n = write(fd, data, bytes);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw RenderFailure((fd == STDOUT_FILENO ? std::string("cannot write to stdout: ")
                                                     : "cannot write " + path_ + ": ") +
                                std::strerror(errno));
        }
        data += n;
        bytes -= static_cast<size_t>(n);
    }
}

void PcmOutput::CopySpoolToStdout() {
    if (lseek(spoolFd_, 0, SEEK_SET) != 0)
        throw RenderFailure(std::string("cannot write to stdout: ") + std::strerror(errno));
    for (;;) {
        ssize_t n = read(spoolFd_, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw RenderFailure(std::string("cannot write to stdout: ") + std::strerror(errno));
        if (n == 0)
            return;
        WriteAll(STDOUT_FILENO, buffer_.data(), static_cast<size_t>(n));
    }
}

void PcmOutput::Finish() {
    Flush();
    if (converter_) {
        converted_.clear();
        converter_->Drain(converted_);
        Encode(converted_.data(), converted_.size() / 2);
    }
    if (toStdout_ && type_ == OutputType::Raw) {
        finished_ = true;
        return;
    }
    int error = 0;
    std::string why;
    if (file_) {
        error = sf_error(file_);
        why = error ? sf_strerror(file_) : "";
        if (!error) {
            // Closing rewrites the header with the final length.
            error = sf_close(file_);
            if (error)
                why = sf_error_number(error);
        } else {
            sf_close(file_);
        }
        file_ = nullptr;
    } else if (rawFd_ >= 0) {
        // A raw file: complete once closed.
        if (close(rawFd_) != 0) {
            error = 1;
            why = std::strerror(errno);
        }
        rawFd_ = -1;
    }
    if (error) {
        Discard();
        throw RenderFailure("cannot write " + path_ + ": " + why);
    }
    if (toStdout_) {
        CopySpoolToStdout();
        close(spoolFd_);
        spoolFd_ = -1;
        finished_ = true;
        return;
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
