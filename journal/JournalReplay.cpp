#include "JournalReplay.h"

#include <stdexcept>

#include "audio_engine.h"

// First cut: the interface in place; the replay follows.
struct JournalReplay::Impl {
    uint32_t rate = BASS_OUTPUT_FREQ;
    uint64_t total = 0;
};

JournalReplay::JournalReplay(const Journal &journal) : impl_(std::make_unique<Impl>()) {
    std::string error;
    if (!journal.SourceUnchanged(error))
        throw std::runtime_error(error);
    throw std::runtime_error("replaying a journal is not built yet");
}

JournalReplay::~JournalReplay() = default;
uint32_t JournalReplay::Rate() const { return impl_->rate; }
uint64_t JournalReplay::TotalFrames() const { return impl_->total; }
size_t JournalReplay::Next(int16_t *, size_t) { return 0; }
