// Tracker modules (MOD, XM, S3M, IT, MTM, MO3, ...) rendered by libopenmpt
// as interleaved stereo.
#include "Decoder.h"
#include "ModuleProbe.h"
#include "SourceFile.h"

#include "audio_engine.h"

#include <libopenmpt/libopenmpt.h>

#include <new>
#include <vector>

namespace engine {

namespace {

// Modules are small; a larger file is not worth reading into memory.
constexpr uint64_t kMaxModuleBytes = BASS_MUSIC_MAX_FILE_BYTES;

// The output rates libopenmpt renders at.
constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 192000;

class OpenmptDecoder final : public Decoder {
public:
    OpenmptDecoder(openmpt_module *module, uint32_t rate) : module_(module), rate_(rate) {}
    ~OpenmptDecoder() override { openmpt_module_destroy(module_); }

    uint32_t sampleRate() const override { return rate_; }
    uint32_t channelCount() const override { return 2; }

    size_t read(int16_t *out, size_t maxFrames) override {
        if (ended_ || out == nullptr || maxFrames == 0)
            return 0;
        size_t done = openmpt_module_read_interleaved_stereo(module_, static_cast<int32_t>(rate_), maxFrames, out);
        if (done == 0)
            ended_ = true;
        return done;
    }

private:
    openmpt_module *module_;
    uint32_t rate_;
    bool ended_ = false;
};

std::unique_ptr<Decoder> openModule(const char *path, uint32_t rate, bool loop, bool ramping, int &error) {
    SourceFile file(path);
    if (!file.ok()) {
        error = BASS_ERROR_FILEOPEN;
        return nullptr;
    }
    if (rate < kMinRate || rate > kMaxRate) {
        error = BASS_ERROR_ILLPARAM;
        return nullptr;
    }
    error = BASS_ERROR_FORMAT;
    if (file.size() == 0)
        return nullptr;

    // Look at the head first so that a large file that is no module is
    // never read whole.
    std::vector<unsigned char> data(file.size() < moduleProbeBytes() ? static_cast<size_t>(file.size())
                                                                       : moduleProbeBytes());
    if (file.readAt(0, data.data(), data.size()) != data.size()) {
        error = BASS_ERROR_FILEOPEN;
        return nullptr;
    }
    if (!mayBeModule(data.data(), data.size(), file.size()))
        return nullptr;
    if (file.size() > kMaxModuleBytes) {
        error = BASS_ERROR_TOOLARGE;
        return nullptr;
    }
    data.resize(static_cast<size_t>(file.size()));
    // A file that shrank meanwhile loads as far as it goes, like any
    // truncated module.
    data.resize(file.readAt(0, data.data(), data.size()));

    openmpt_module *module =
        openmpt_module_create_from_memory2(data.data(), data.size(), openmpt_log_func_silent, nullptr,
                                           openmpt_error_func_ignore, nullptr, nullptr, nullptr, nullptr);
    if (module == nullptr)
        return nullptr;
    openmpt_module_set_repeat_count(module, loop ? -1 : 0);
    // No dither on the 16-bit output: the same module must render the same
    // samples every time (libopenmpt seeds its dither randomly).
    openmpt_module_ctl_set_integer(module, "dither", 0);
    // -1 is libopenmpt's default ramping, 0 switches it off.
    openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, ramping ? -1 : 0);
    try {
        auto decoder = std::make_unique<OpenmptDecoder>(module, rate);
        error = BASS_OK;
        return decoder;
    } catch (...) {
        openmpt_module_destroy(module);
        error = BASS_ERROR_MEM;
        return nullptr;
    }
}

} // namespace

std::unique_ptr<Decoder> openModuleDecoder(const char *path, uint32_t rate, bool loop, bool ramping,
                                           int &error) {
    try {
        return openModule(path, rate, loop, ramping, error);
    } catch (const std::bad_alloc &) {
        error = BASS_ERROR_MEM;
    } catch (...) {
        error = BASS_ERROR_UNKNOWN;
    }
    return nullptr;
}

} // namespace engine
