// The rendered frames at another rate, for a type that holds only certain
// rates (Opus: 8000, 12000, 16000, 24000 or 48000 Hz): 16-bit stereo
// converted by libsoxr at its very high quality, without dither, so that the
// same render always gives the same file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct soxr;

class RateConverter {
public:
    // Throws RenderFailure when libsoxr cannot make the converter.
    RateConverter(uint32_t fromRate, uint32_t toRate);
    ~RateConverter();
    RateConverter(const RateConverter &) = delete;
    RateConverter &operator=(const RateConverter &) = delete;

    // Converts frames interleaved stereo frames; out receives what is ready.
    void Convert(const int16_t *frames, size_t count, std::vector<int16_t> &out);
    // After the last frames: out receives what the converter still holds.
    void Drain(std::vector<int16_t> &out);

private:
    void Run(const int16_t *frames, size_t count, std::vector<int16_t> &out);

    soxr *soxr_ = nullptr;
    double ratio_;
};
