// Tracker modules (MOD, XM, S3M, IT, MTM, MO3, ...) rendered by libopenmpt
// as interleaved stereo.
#include "Decoder.h"
#include "ModuleProbe.h"
#include "SourceFile.h"
#include "TagText.h"

#include "audio_engine.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace engine {

namespace {

// Modules are small; a larger file is not worth reading into memory.
constexpr uint64_t kMaxModuleBytes = 512ull * 1024 * 1024;

// The output rates libopenmpt renders at.
constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 192000;

// Seconds of the module's timeline as frames at rate.
uint64_t framesAt(double seconds, uint32_t rate) {
    if (!(seconds > 0.0))
        return 0;
    const double frames = std::floor(seconds * rate + 0.5);
    return frames < 9007199254740992.0 ? static_cast<uint64_t>(frames) : 0;
}

class OpenmptDecoder final : public Decoder {
public:
    OpenmptDecoder(openmpt_module *module, uint32_t rate)
        : module_(module), rate_(rate), length_(framesAt(openmpt_module_get_duration_seconds(module), rate)) {
        const char *keys[2] = {"title", "artist"};
        for (int i = 0; i < 2; ++i) {
            const char *text = openmpt_module_get_metadata(module_, keys[i]);
            if (text) {
                tags_[i] = tagToUtf8(text, std::strlen(text));
                openmpt_free_string(text);
            }
        }
    }
    ~OpenmptDecoder() override { openmpt_module_destroy(module_); }

    uint32_t sampleRate() const override { return rate_; }
    uint32_t channelCount() const override { return 2; }

    size_t read(int16_t *out, size_t maxFrames) override {
        if (ended_ || out == nullptr || maxFrames == 0)
            return 0;
        size_t done = openmpt_module_read_interleaved_stereo(module_, static_cast<int32_t>(rate_), maxFrames, out);
        if (done == 0)
            ended_ = true;
        rendered_ += done;
        // libopenmpt's clock runs on across the passes of a looping module;
        // a pass has ended when the song goes back to an earlier row.
        const int32_t order = openmpt_module_get_current_order(module_);
        const int32_t row = openmpt_module_get_current_row(module_);
        if (order < order_ || (order == order_ && row < row_))
            passStart_ = std::min(passStart_ + length_, rendered_);
        order_ = order;
        row_ = row;
        return done;
    }

    uint64_t length() const override { return length_; }
    uint64_t position() const override { return std::min(rendered_ - passStart_, length_); }

    // By time: libopenmpt finds the row playing then and sets the state of
    // every channel as it would be there.
    bool seek(uint64_t frame) override {
        if (frame > length_)
            return false;
        const double at = openmpt_module_set_position_seconds(module_, static_cast<double>(frame) / rate_);
        rendered_ = framesAt(at, rate_);
        passStart_ = 0;
        order_ = openmpt_module_get_current_order(module_);
        row_ = openmpt_module_get_current_row(module_);
        ended_ = false;
        return true;
    }

    // Modules carry a title and sometimes an artist, never an album.
    const char *tag(Tag which) const override {
        const int i = static_cast<int>(which);
        return i < 2 && !tags_[i].empty() ? tags_[i].c_str() : nullptr;
    }

private:
    openmpt_module *module_;
    uint32_t rate_;
    uint64_t length_;
    bool ended_ = false;
    uint64_t rendered_ = 0;  // frames since the start, over all passes
    uint64_t passStart_ = 0; // where the current pass began among them
    int32_t order_ = 0, row_ = 0;
    std::string tags_[2];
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
        error = BASS_ERROR_MEM;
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
