/*
 * Turns INPUT into a decoding channel of the engine. A path is tried as a stream and then as a
 * module, while "-" becomes a user-procedure stream that read()s stdin forward only. Every refusal
 * becomes a RenderFailure whose one-line reason is built from the engine's error codes. Once a
 * handle exists, the constructor rejects channels without exactly two channels and records the
 * rate. Release frees the handle with the call that matches how it was created.
 */
#include "SourceChannel.h"

#include "PcmOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Modules render at the rate the player's device runs at.
constexpr uint32_t ModuleRate = BASS_OUTPUT_FREQ;

// A byte count as people read it: "600.0 MiB".
std::string Mebibytes(uint64_t bytes) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// The input as messages name it.
std::string Name(const std::string &path) { return path == "-" ? "stdin" : path; }

std::string TooLargeText(const std::string &path) {
    std::string text = "too large for a module";
    struct stat st;
    // When stat fails, the size is simply left out of the message.
    if (stat(path.c_str(), &st) == 0)
        text += ": " + Mebibytes(static_cast<uint64_t>(st.st_size));
    return text + " (the limit is " + Mebibytes(BASS_MUSIC_MAX_FILE_BYTES) + ")";
}

// stdin through the engine's procedures for a caller's input; user is
// where a failed read's errno goes.
uint32_t ReadStdin(void *buffer, uint32_t length, void *user) {
    // Reads are retried after EINTR. Any other failure stores errno through user and returns
    // UINT32_MAX, so that the constructor and ReadError can tell a broken pipe from a plain end of
    // input.
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, length);
        if (n >= 0)
            return static_cast<uint32_t>(n);
        if (errno != EINTR) {
            *static_cast<int *>(user) = errno;
            return UINT32_MAX;
        }
    }
}

// Does nothing, so freeing the stream leaves stdin open.
void LeaveStdinOpen(void *) {}

// There are no length or seek procedures, so stdin is read forward only, as it arrives.
const BASS_FILEPROCS StdinProcedures = {LeaveStdinOpen, nullptr, ReadStdin, nullptr};

} // namespace

std::string EngineErrorText(int code) {
    switch (code) {
    case BASS_ERROR_FILEOPEN:
        return "the file cannot be opened or read";
    case BASS_ERROR_FORMAT:
        return "not a playable file (neither a known stream format nor a module)";
    case BASS_ERROR_MEM:
        return "out of memory";
    case BASS_ERROR_TOOLARGE:
        return "the file is too large";
    default:
        return "the engine failed (error code " + std::to_string(code) + ")";
    }
}

SourceChannel::SourceChannel(const std::string &path, bool loop) {
    if (path == "-") {
        // stdinError_ is the user pointer, so ReadStdin writes a failed read's errno straight into
        // this object.
        handle_ = BASS_StreamCreateFileUser(STREAMFILE_BUFFER, BASS_STREAM_DECODE, &StdinProcedures,
                                            &stdinError_);
        if (!handle_) {
            const int code = BASS_ErrorGetCode();
            // A recorded read error is checked before the engine code because it names the actual
            // cause.
            if (stdinError_ != 0)
                throw RenderFailure(std::string("cannot read stdin: ") +
                                    std::strerror(stdinError_));
            // From stdin, FILEOPEN means nothing arrived at all, and FORMAT means the bytes were
            // not a format the stream decoder knows.
            if (code == BASS_ERROR_FORMAT || code == BASS_ERROR_FILEOPEN)
                throw RenderFailure(
                    code == BASS_ERROR_FILEOPEN
                        ? "stdin: nothing to read"
                        : "stdin: not a stream eqrender reads from a pipe (WAV, AIFF, FLAC, Ogg "
                          "Vorbis, Opus, MP3; a module only from a file)");
            throw RenderFailure("stdin: " + EngineErrorText(code));
        }
    } else {
        OpenFile(path, loop);
    }
    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(handle_, &info)) {
        std::string why = EngineErrorText(BASS_ErrorGetCode());
        // A throwing constructor runs no destructor, so the handle must be freed here.
        Release();
        throw RenderFailure(Name(path) + ": cannot query the channel: " + why);
    }
    if (info.chans != 2) {
        Release();
        throw RenderFailure(Name(path) + ": 16-bit stereo sources only (this one has " +
                            std::to_string(info.chans) +
                            (info.chans == 1 ? " channel)" : " channels)"));
    }
    rate_ = info.freq;
}

std::string SourceChannel::ReadError() const {
    return stdinError_ != 0 ? std::string("cannot read stdin: ") + std::strerror(stdinError_) : "";
}

void SourceChannel::OpenFile(const std::string &path, bool loop) {
    handle_ = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
    // The stream error is saved at once because BASS_MusicLoad replaces the last error code.
    int streamError = BASS_ErrorGetCode();
    if (!handle_) {
        uint32_t flags = BASS_STREAM_DECODE | BASS_MUSIC_RAMP | (loop ? BASS_SAMPLE_LOOP : 0u);
        handle_ = BASS_MusicLoad(0, path.c_str(), 0, 0, flags, ModuleRate);
        // This flag decides which free call Release makes.
        module_ = handle_ != 0;
    }
    if (!handle_) {
        int moduleError = BASS_ErrorGetCode();
        // A file that cannot be read says so through either attempt; otherwise
        // the more telling reason is that neither decoder knows the format.
        int code = streamError == BASS_ERROR_FILEOPEN ? streamError : moduleError;
        if (code == BASS_ERROR_TOOLARGE)
            throw RenderFailure(path + ": " + TooLargeText(path));
        throw RenderFailure(path + ": " + EngineErrorText(code));
    }
}

SourceChannel::~SourceChannel() {
    Release();
}

void SourceChannel::Release() {
    if (!handle_)
        return;
    if (module_)
        BASS_MusicFree(handle_);
    else
        BASS_StreamFree(handle_);
    // Zeroing the handle makes any later Release a no-op.
    handle_ = 0;
}
