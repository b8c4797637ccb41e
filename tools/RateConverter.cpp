/*
 * Wraps one libsoxr converter for interleaved 16-bit stereo. Convert and Drain both go through
 * Run, which feeds in the given frames and appends whatever libsoxr produces to the caller's
 * vector. Output therefore accumulates across calls until the caller empties the vector.
 */
#include "RateConverter.h"

#include "PcmOutput.h"

#include <soxr.h>

#include <cmath>
#include <string>

namespace {

constexpr size_t Channels = 2;
// Output frames asked for at a time while draining.
constexpr size_t DrainFrames = 4096;

} // namespace

RateConverter::RateConverter(uint32_t fromRate, uint32_t toRate)
    : ratio_(static_cast<double>(toRate) / fromRate) {
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(fromRate, toRate, Channels, &error, &io, &quality, nullptr);
    if (!soxr_)
        throw RenderFailure("cannot resample " + std::to_string(fromRate) + " Hz to " +
                            std::to_string(toRate) + " Hz: " + (error ? error : "libsoxr failed"));
}

RateConverter::~RateConverter() { soxr_delete(soxr_); }

void RateConverter::Run(const int16_t *frames, size_t count, std::vector<int16_t> &out) {
    size_t done = 0;
    for (;;) {
        // Room for the expected output plus slack: 1000 frames from 44100 to 48000 Hz ask for
        // ceil(1088.4) + 4096 = 5185 frames.
        const size_t room = static_cast<size_t>(std::ceil((count - done) * ratio_)) + DrainFrames;
        const size_t at = out.size();
        out.resize(at + room * Channels);
        size_t used = 0, made = 0;
        // A null input tells libsoxr that the input has ended, so it flushes the frames it still
        // holds.
        const soxr_error_t error =
            soxr_process(soxr_, frames ? frames + done * Channels : nullptr,
                         frames ? count - done : 0, &used, out.data() + at, room, &made);
        // Trims the vector to what was made before the error check, so out never keeps unwritten
        // room, not even when an exception follows.
        out.resize(at + made * Channels);
        if (error)
            throw RenderFailure(std::string("resampling failed: ") + error);
        done += used;
        // Input: until all of it is taken and the room was not filled;
        // draining: until nothing more comes.
        if (frames ? (done >= count && made < room) : made == 0)
            return;
    }
}

void RateConverter::Convert(const int16_t *frames, size_t count, std::vector<int16_t> &out) {
    if (count > 0)
        Run(frames, count, out);
}

void RateConverter::Drain(std::vector<int16_t> &out) { Run(nullptr, 0, out); }
