// Raising the thread that renders the sound above ordinary work.
#pragma once

namespace engine {

// Asks for SCHED_FIFO at a modest priority (below a sound server's own
// real-time threads), else nice -10 unless the thread already has better,
// else leaves the thread as it is. Failures are silent; makes only system
// calls, so it may run on the output thread.
void raiseCallingThreadPriority();

} // namespace engine
