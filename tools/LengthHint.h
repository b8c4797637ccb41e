// An estimate of how many frames a render will produce, for the progress bar
// only: nothing depends on it being right.
#pragma once

#include <cstdint>

#include "RenderOptions.h"

// 0 when it cannot be told cheaply (modules without --seconds, a stream from
// stdin, formats whose header does not give a length).
uint64_t EstimateOutputFrames(const RenderOptions &options, bool isModule, uint32_t sourceRate,
                              uint32_t outputRate);
