// The levels of a render's output: peak, RMS and the samples that sit at the
// saturation limit (-32768 or 32767), as eqrender --stats reports them.
#pragma once

#include <cstdint>
#include <cstdio>

class RenderStats {
public:
    // frames interleaved little-endian 16-bit stereo frames.
    void Add(const uint8_t *frames, uint32_t count);
    // frames, peak, RMS (each also in dB of full scale) and clipped samples,
    // one "name: value" line each.
    void Print(std::FILE *to) const;

    uint64_t Frames() const { return frames_; }
    uint32_t Peak() const { return peak_; }
    uint64_t Clipped() const { return clipped_; }
    double Rms() const;

private:
    uint64_t frames_ = 0;
    uint32_t peak_ = 0;
    double sumSquares_ = 0;
    uint64_t clipped_ = 0;
};
