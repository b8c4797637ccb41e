// Tracker modules (MOD, XM, S3M, IT, MTM, MO3, ...) rendered by libopenmpt
// as interleaved stereo.
#include "Decoder.h"
#include "DecoderError.h"
#include "ModuleProbe.h"
#include "SourceFile.h"
#include "TagText.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace engine {

namespace {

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

// libopenmpt's output depends, by a least significant bit here and there, on
// how many frames each render call asks for (volume ramps and mixing are
// worked out per call). Rendering always in chunks of this size makes the
// samples independent of what the engine's callers ask for; 1024 is also
// what openmpt123 renders with, so the two agree bit for bit.
constexpr size_t kRenderChunkFrames = 1024;

struct ModuleDestroyer {
    void operator()(openmpt_module *module) const { openmpt_module_destroy(module); }
};
using ModuleHandle = std::unique_ptr<openmpt_module, ModuleDestroyer>;

// A string libopenmpt made for us.
struct StringFreer {
    void operator()(const char *text) const { openmpt_free_string(text); }
};
using LibraryString = std::unique_ptr<const char, StringFreer>;

class OpenmptDecoder final : public Decoder {
public:
    OpenmptDecoder(ModuleHandle module, uint32_t rate)
        : module_(std::move(module)), rate_(rate),
          length_(framesAt(openmpt_module_get_duration_seconds(module_.get()), rate)) {
        const char *keys[2] = {"title", "artist"};
        for (int i = 0; i < 2; ++i) {
            const LibraryString text(openmpt_module_get_metadata(module_.get(), keys[i]));
            if (text)
                tags_[i] = tagToUtf8(text.get(), std::strlen(text.get()));
        }
        // A query above (or a setting made before) that libopenmpt could not
        // answer for want of memory: the module would be less than it is.
        if (openmpt_module_error_get_last(module_.get()) == OPENMPT_ERROR_OUT_OF_MEMORY)
            throw std::bad_alloc();
    }

    uint32_t sampleRate() const override { return rate_; }
    uint32_t channelCount() const override { return 2; }

    size_t read(int16_t *out, size_t maxFrames) override {
        if (out == nullptr)
            return 0;
        size_t done = 0;
        while (done < maxFrames) {
            if (next_ == filled_) {
                if (ended_)
                    break;
                // A short chunk is the module's end; the next call returns 0.
                filled_ = openmpt_module_read_interleaved_stereo(
                    module_.get(), static_cast<int32_t>(rate_), kRenderChunkFrames, chunk_);
                next_ = 0;
                if (filled_ < kRenderChunkFrames)
                    ended_ = true;
                notePassEnd(handedOut_ + done + filled_);
                if (filled_ == 0)
                    break;
            }
            size_t n = filled_ - next_;
            if (n > maxFrames - done)
                n = maxFrames - done;
            std::memcpy(out + 2 * done, chunk_ + 2 * next_, n * 2 * sizeof(int16_t));
            next_ += n;
            done += n;
        }
        handedOut_ += done;
        return done;
    }

    uint64_t length() const override { return length_; }
    uint64_t position() const override {
        const uint64_t start = handedOut_ >= passStart_ ? passStart_ : previousPassStart_;
        return std::min(handedOut_ - start, length_);
    }

    // By time: libopenmpt finds the row playing then and sets the state of
    // every channel as it would be there.
    bool seek(uint64_t frame) override {
        if (frame > length_)
            return false;
        const double at =
            openmpt_module_set_position_seconds(module_.get(), static_cast<double>(frame) / rate_);
        handedOut_ = framesAt(at, rate_);
        passStart_ = previousPassStart_ = 0;
        order_ = openmpt_module_get_current_order(module_.get());
        row_ = openmpt_module_get_current_row(module_.get());
        next_ = filled_ = 0;
        ended_ = false;
        return true;
    }

    // Modules carry a title and sometimes an artist, never an album.
    const char *tag(Tag which) const override {
        const int i = static_cast<int>(which);
        return i < 2 && !tags_[i].empty() ? tags_[i].c_str() : nullptr;
    }

private:
    // After rendering a chunk that ends at frame chunkEnd of those handed
    // out: libopenmpt's clock runs on across the passes of a looping module,
    // so a pass has ended when the song went back to an earlier row.
    void notePassEnd(uint64_t chunkEnd) {
        const int32_t order = openmpt_module_get_current_order(module_.get());
        const int32_t row = openmpt_module_get_current_row(module_.get());
        if (order < order_ || (order == order_ && row < row_)) {
            previousPassStart_ = passStart_;
            passStart_ = std::min(passStart_ + length_, chunkEnd);
        }
        order_ = order;
        row_ = row;
    }

    ModuleHandle module_;
    uint32_t rate_;
    uint64_t length_;
    bool ended_ = false;
    // Frames of the current chunk: [next_, filled_) are still to be handed out.
    int16_t chunk_[2 * kRenderChunkFrames] = {};
    size_t next_ = 0;
    size_t filled_ = 0;
    // Frames handed out since the start (or the last seek), over all passes,
    // and where among them the current pass began (the one before, until
    // the frames of a pass found ended in the chunk just rendered are out).
    uint64_t handedOut_ = 0;
    uint64_t passStart_ = 0, previousPassStart_ = 0;
    int32_t order_ = 0, row_ = 0;
    std::string tags_[2];
};

std::unique_ptr<Decoder> openModule(const char *path, uint32_t rate, bool loop, bool ramping,
                                    DecoderError &error) {
    SourceFile file(path);
    if (!file.ok()) {
        error = DecoderError::FileOpen;
        return nullptr;
    }
    if (rate < kMinRate || rate > kMaxRate) {
        error = DecoderError::IllegalParam;
        return nullptr;
    }
    error = DecoderError::Format;
    if (file.size() == 0)
        return nullptr;

    // Look at the head first so that a large file that is no module is
    // never read whole.
    std::vector<unsigned char> data(file.size() < moduleProbeBytes() ? static_cast<size_t>(file.size())
                                                                       : moduleProbeBytes());
    if (file.readAt(0, data.data(), data.size()) != data.size()) {
        error = DecoderError::FileOpen;
        return nullptr;
    }
    if (!mayBeModule(data.data(), data.size(), file.size()))
        return nullptr;
    if (file.size() > kMaxModuleFileBytes) {
        error = DecoderError::TooLarge;
        return nullptr;
    }
    data.resize(static_cast<size_t>(file.size()));
    // A file that shrank meanwhile loads as far as it goes, like any
    // truncated module.
    data.resize(file.readAt(0, data.data(), data.size()));

    // libopenmpt keeps the errors of the calls made on the module (without
    // printing them), so that running out of memory can be told apart.
    int openError = OPENMPT_ERROR_OK;
    ModuleHandle module(openmpt_module_create_from_memory2(
        data.data(), data.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_store,
        nullptr, &openError, nullptr, nullptr));
    if (!module) {
        if (openError == OPENMPT_ERROR_OUT_OF_MEMORY)
            error = DecoderError::Memory;
        return nullptr;
    }
    // Each setting is needed for the samples to be what they must be.
    const bool set =
        openmpt_module_set_repeat_count(module.get(), loop ? -1 : 0) &&
        // No dither on the 16-bit output: the same module must render the
        // same samples every time (libopenmpt seeds its dither randomly).
        openmpt_module_ctl_set_integer(module.get(), "dither", 0) &&
        // -1 is libopenmpt's default ramping, 0 switches it off.
        openmpt_module_set_render_param(module.get(), OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH,
                                        ramping ? -1 : 0);
    if (!set) {
        error = openmpt_module_error_get_last(module.get()) == OPENMPT_ERROR_OUT_OF_MEMORY
                    ? DecoderError::Memory
                    : DecoderError::Unknown;
        return nullptr;
    }
    auto decoder = std::make_unique<OpenmptDecoder>(std::move(module), rate);
    error = DecoderError::None;
    return decoder;
}

} // namespace

std::unique_ptr<Decoder> openModuleDecoder(const char *path, uint32_t rate, bool loop, bool ramping,
                                           DecoderError &error) {
    try {
        return openModule(path, rate, loop, ramping, error);
    } catch (const std::bad_alloc &) {
        error = DecoderError::Memory;
    } catch (...) {
        error = DecoderError::Unknown;
    }
    return nullptr;
}

} // namespace engine
