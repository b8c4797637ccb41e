#include "SourceChannel.h"

#include "PcmOutput.h"

#include <cstdio>
#include <sys/stat.h>

namespace {

// Modules render at the rate the player's device runs at.
constexpr uint32_t ModuleRate = BASS_OUTPUT_FREQ;

// A byte count as people read it: "600.0 MiB".
std::string Mebibytes(uint64_t bytes) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

std::string TooLargeText(const std::string &path) {
    std::string text = "too large for a module";
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        text += ": " + Mebibytes(static_cast<uint64_t>(st.st_size));
    return text + " (the limit is " + Mebibytes(BASS_MUSIC_MAX_FILE_BYTES) + ")";
}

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
    handle_ = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
    int streamError = BASS_ErrorGetCode();
    if (!handle_) {
        uint32_t flags = BASS_STREAM_DECODE | BASS_MUSIC_RAMP | (loop ? BASS_SAMPLE_LOOP : 0u);
        handle_ = BASS_MusicLoad(0, path.c_str(), 0, 0, flags, ModuleRate);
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
    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(handle_, &info)) {
        std::string why = EngineErrorText(BASS_ErrorGetCode());
        Release();
        throw RenderFailure(path + ": cannot query the channel: " + why);
    }
    if (info.chans != 2) {
        Release();
        throw RenderFailure(path + ": 16-bit stereo sources only (this one has " +
                            std::to_string(info.chans) + (info.chans == 1 ? " channel)" : " channels)"));
    }
    rate_ = info.freq;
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
    handle_ = 0;
}
