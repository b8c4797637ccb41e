/*
 * Estimates output frames from libsndfile's header frame count, scaled to the output rate, reduced
 * by --start, and capped by --seconds.
 */
#include "LengthHint.h"

#include <sndfile.h>

#include <cmath>

uint64_t EstimateOutputFrames(const RenderOptions &options, bool isModule, uint32_t sourceRate,
                              uint32_t outputRate) {
    uint64_t limit =
        options.seconds ? static_cast<uint64_t>(std::llround(*options.seconds * outputRate)) : 0;
    uint64_t estimate = 0;
    if (!isModule && !options.ReadsStdin()) {
        SF_INFO info{};
        if (SNDFILE *file = sf_open(options.input.c_str(), SFM_READ, &info)) {
            sf_close(file);
            // Scales by the output rate over the --rate or source rate: 88200 frames at 44100 give
            // 96000 at 48000.
            if (info.frames > 0 && sourceRate > 0)
                estimate = static_cast<uint64_t>(static_cast<double>(info.frames) * outputRate /
                                                 (options.rate ? *options.rate : sourceRate));
        }
    }
    if (options.start && estimate > 0) {
        const auto skipped = static_cast<uint64_t>(std::llround(*options.start * outputRate));
        // A start past the end leaves 1, not 0, so the estimate is not taken as unknown.
        estimate = estimate > skipped ? estimate - skipped : 1;
    }
    // --seconds is used when the length is unknown or is shorter.
    if (limit > 0 && (estimate == 0 || limit < estimate))
        return limit;
    return estimate;
}
