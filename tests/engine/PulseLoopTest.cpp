// The main loop that the output thread runs for libpulse: the rules libpulse
// relies on (events freed inside callbacks, one-shot timers on either clock,
// deferred work until disabled) and waking a wait from another thread.
#include "PulseLoop.h"

#include <gtest/gtest.h>

#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using engine::PulseLoop;

namespace {

constexpr long kMonotonicBit = 1L << 30; // how libpulse marks a monotonic time

// One record per event. The two flags make the callback free or disable its own event while it is
// being dispatched.
struct Counts {
    int calls = 0;
    int destroyed = 0;
    bool freeInCallback = false;
    bool disableInCallback = false;
};

// Adds from to the current monotonic time in microseconds and splits the result back into seconds
// and microseconds. tv_usec stays below 1000000, well under 2^30, so the marker bit cannot collide
// with it.
timeval monotonicIn(std::chrono::microseconds from) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long us = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000 + from.count();
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(us / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000) | kMonotonicBit;
    return tv;
}

// Same sum on the wall clock, without the marker bit.
timeval wallClockIn(std::chrono::microseconds from) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    const long long us = static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec + from.count();
    tv.tv_sec = static_cast<time_t>(us / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
    return tv;
}

TEST(PulseLoop, DeferredWorkRunsUntilDisabledAndFreedEventsAreDestroyedOnce) {
    PulseLoop loop;
    ASSERT_TRUE(loop.ok());
    pa_mainloop_api *api = loop.api();
    Counts stays, freesItself, disablesItself;
    freesItself.freeInCallback = true;
    disablesItself.disableInCallback = true;
    // Freeing or disabling an event from inside its own callback must not disturb the loop's
    // iteration over its events.
    auto onDefer = [](pa_mainloop_api *a, pa_defer_event *e, void *user) {
        auto *c = static_cast<Counts *>(user);
        ++c->calls;
        if (c->freeInCallback)
            a->defer_free(e);
        if (c->disableInCallback)
            a->defer_enable(e, 0);
    };
    auto onDestroy = [](pa_mainloop_api *, pa_defer_event *, void *user) { ++static_cast<Counts *>(user)->destroyed; };
    pa_defer_event *kept = api->defer_new(api, onDefer, &stays);
    api->defer_set_destroy(kept, onDestroy);
    api->defer_set_destroy(api->defer_new(api, onDefer, &freesItself), onDestroy);
    api->defer_set_destroy(api->defer_new(api, onDefer, &disablesItself), onDestroy);

    // A timeout of 0: each iteration dispatches whatever is ready without waiting.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(loop.iterate(0));
    EXPECT_GE(stays.calls, 3);
    // Freed in its first callback, it runs once and its destroy callback runs exactly once.
    EXPECT_EQ(freesItself.calls, 1);
    EXPECT_EQ(freesItself.destroyed, 1);
    EXPECT_EQ(disablesItself.calls, 1);

    // Disabling stops the calls but does not destroy the event.
    api->defer_enable(kept, 0);
    const int before = stays.calls;
    ASSERT_TRUE(loop.iterate(0));
    EXPECT_EQ(stays.calls, before);
    EXPECT_EQ(stays.destroyed, 0);
    // The destroy count is checked only after the next iteration, so destruction may be deferred
    // until then.
    api->defer_free(kept);
    ASSERT_TRUE(loop.iterate(0));
    EXPECT_EQ(stays.destroyed, 1);
    EXPECT_EQ(disablesItself.destroyed, 0); // still alive: destroyed with the loop
}

TEST(PulseLoop, TimersFireOnceAtTheirTimeOnEitherClock) {
    for (bool monotonic : {true, false}) {
        SCOPED_TRACE(monotonic ? "monotonic clock" : "wall clock");
        PulseLoop loop;
        pa_mainloop_api *api = loop.api();
        Counts fired;
        auto onTime = [](pa_mainloop_api *, pa_time_event *, const timeval *, void *user) {
            ++static_cast<Counts *>(user)->calls;
        };
        const auto delay = std::chrono::milliseconds(30);
        const timeval when = monotonic ? monotonicIn(delay) : wallClockIn(delay);
        const auto start = std::chrono::steady_clock::now();
        pa_time_event *timer = api->time_new(api, &when, onTime, &fired);
        // A wait without limit ends at the timer.
        while (fired.calls == 0)
            ASSERT_TRUE(loop.iterate(-1));
        // Allows 1 ms for the time being rounded to microseconds.
        EXPECT_GE(std::chrono::steady_clock::now() - start, delay - std::chrono::milliseconds(1));
        // One more bounded iteration: a one-shot timer must not fire again.
        ASSERT_TRUE(loop.iterate(20000));
        EXPECT_EQ(fired.calls, 1);

        const timeval again = monotonic ? monotonicIn(std::chrono::milliseconds(1))
                                        : wallClockIn(std::chrono::milliseconds(1));
        // Restarting re-arms the same event for one more firing.
        api->time_restart(timer, &again);
        while (fired.calls == 1)
            ASSERT_TRUE(loop.iterate(-1));
        EXPECT_EQ(fired.calls, 2);
        api->time_free(timer);
    }
}

TEST(PulseLoop, InputIsDispatchedAndWakeEndsAWaitFromAnotherThread) {
    PulseLoop loop;
    pa_mainloop_api *api = loop.api();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    struct Seen {
        int calls = 0;
        pa_io_event_flags_t flags = PA_IO_EVENT_NULL;
    } seen;
    // Reads the byte so the pipe is empty again. Otherwise the next iteration would see input at
    // once.
    auto onIo = [](pa_mainloop_api *, pa_io_event *, int fd, pa_io_event_flags_t flags, void *user) {
        auto *s = static_cast<Seen *>(user);
        ++s->calls;
        s->flags = flags;
        char c;
        EXPECT_EQ(read(fd, &c, 1), 1);
    };
    pa_io_event *io = api->io_new(api, fds[0], PA_IO_EVENT_INPUT, onIo, &seen);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    ASSERT_TRUE(loop.iterate(1000000));
    EXPECT_EQ(seen.calls, 1);
    EXPECT_TRUE(seen.flags & PA_IO_EVENT_INPUT);

    // Nothing to read: only wake() ends the wait.
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // With nothing readable and no timer set, only this cross-thread wake ends the unbounded
        // wait below.
        loop.wake();
    });
    ASSERT_TRUE(loop.iterate(-1));
    waker.join();
    // The pipe was drained, so the wake must not have dispatched the I/O event again.
    EXPECT_EQ(seen.calls, 1);
    api->io_free(io);
    close(fds[0]);
    close(fds[1]);
}

} // namespace
