/*
 * Accumulates the levels of the render's output block by block: Add scans interleaved 16-bit
 * stereo samples, tracking the peak magnitude, a running sum of squares and the samples at either
 * limit, and Print reports them with dBFS levels.
 */
#include "RenderStats.h"

#include <cmath>

#include "DspBasics.h"

void RenderStats::Add(const uint8_t *frames, uint32_t count) {
    for (uint32_t i = 0; i < 2 * count; ++i) {
        const int32_t s = ReadSample16(frames + 2 * static_cast<size_t>(i));
        // The sample is widened to int32_t, so -32768 gives magnitude 32768 without overflow.
        const uint32_t magnitude = static_cast<uint32_t>(s < 0 ? -s : s);
        if (magnitude > peak_)
            peak_ = magnitude;
        sumSquares_ += static_cast<double>(s) * s;
        if (s == 32767 || s == -32768)
            ++clipped_;
    }
    frames_ += count;
}

double RenderStats::Rms() const {
    // RMS is taken per sample, two per frame: one frame of 3 and -4 gives sqrt(25 / 2) ≈ 3.54.
    // With no frames it is 0, which PrintLevel shows as -inf dBFS.
    return frames_ == 0 ? 0.0 : std::sqrt(sumSquares_ / (2.0 * static_cast<double>(frames_)));
}

namespace {
// dB of full scale (32768); silence has no finite level.
void PrintLevel(std::FILE *to, const char *name, double value) {
    if (value > 0)
        std::fprintf(to, "%s: %.1f (%.2f dBFS)\n", name, value, 20 * std::log10(value / 32768.0));
    else
        std::fprintf(to, "%s: 0 (-inf dBFS)\n", name);
}
} // namespace

void RenderStats::Print(std::FILE *to) const {
    std::fprintf(to, "frames: %llu\n", static_cast<unsigned long long>(frames_));
    PrintLevel(to, "peak", peak_);
    PrintLevel(to, "rms", Rms());
    std::fprintf(to, "clipped: %llu\n", static_cast<unsigned long long>(clipped_));
}
