// The input as a decoding channel of the engine: tried as a stream, then as a
// module, and accepted only with two channels. "-" is a stream read from
// stdin as it arrives (no module: it cannot be read twice).
#pragma once

#include <cstdint>
#include <string>

#include "audio_engine.h"

class SourceChannel {
public:
    // Throws RenderFailure with one line that says why the input is refused.
    // A module loops only when `loop` is set; otherwise it renders one pass.
    SourceChannel(const std::string &path, bool loop);
    ~SourceChannel();
    SourceChannel(const SourceChannel &) = delete;
    SourceChannel &operator=(const SourceChannel &) = delete;

    HCHANNEL Handle() const { return handle_; }
    bool IsModule() const { return module_; }
    // The channel's own rate.
    uint32_t Rate() const { return rate_; }
    // Reading stdin failed (the render then ends there): why, or "".
    std::string ReadError() const;

private:
    // Tries the file as a stream, then as a module.
    void OpenFile(const std::string &path, bool loop);
    void Release();

    HCHANNEL handle_ = 0;
    int stdinError_ = 0; // errno of a failed read of stdin
    bool module_ = false;
    uint32_t rate_ = 0;
};

// One line for an engine error code.
std::string EngineErrorText(int code);
