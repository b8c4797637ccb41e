// The output thread renders every channel and runs the DSPs, so it should not
// wait behind ordinary work. SCHED_FIFO 4 stays below PulseAudio's own
// real-time threads (priority 5 as it sets them), so the server is never held
// up by us. An ordinary user without RLIMIT_RTPRIO gets nice -10 where that is
// permitted, and otherwise keeps what it has: playback works either way.
#include "ThreadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <cerrno>

namespace engine {

namespace {
constexpr int kRealtimePriority = 4;
constexpr int kFallbackNice = -10;
} // namespace

void raiseCallingThreadPriority() {
    sched_param param{};
    param.sched_priority = kRealtimePriority;
#if defined(__linux__)
    // On Linux pid 0 is the calling thread; children forked by anything on
    // this thread fall back to the ordinary policy.
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0)
        return;
#else
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
        return;
#endif
#if defined(__linux__)
    // setpriority with PRIO_PROCESS and 0 acts on the calling thread on Linux.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && nice > kFallbackNice)
        setpriority(PRIO_PROCESS, 0, kFallbackNice);
#endif
}

} // namespace engine
