#include "OutputDevice.h"

#include "CpuMeter.h"
#include "Mixer.h"
#include "OutputStats.h"

namespace engine {

void OutputDevice::opened(uint32_t blockFrames) {
    outputStats().reset(blockFrames);
    clock_.restart();
}

int64_t OutputDevice::renderBlock(int16_t *out, size_t frames) {
    const int64_t begin = steadyNowNs();
    mixer_.render(out, frames);
    const int64_t end = steadyNowNs();
    clock_.account(frames, begin, end);
    return end;
}

void OutputDevice::heardAllBut(uint64_t queuedFrames, int64_t atNs) {
    const uint64_t rendered = mixer_.framesRendered();
    mixer_.reportHeard(rendered > queuedFrames ? rendered - queuedFrames : 0, atNs, true);
}

void OutputDevice::heardAll() { mixer_.reportHeard(mixer_.framesRendered(), steadyNowNs(), false); }

uint64_t OutputDevice::stoppedHearing(int64_t lastPlayingNs) {
    // Counted on from the last report up to lastPlayingNs, then no more.
    mixer_.reportHeard(0, lastPlayingNs, false);
    return mixer_.heardFrames(); // no longer counting on: exactly what was stored
}

} // namespace engine
