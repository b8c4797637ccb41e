// A main loop for libpulse, run by the output thread alone.
//
// libpulse's own pa_mainloop writes to a wake-up pipe whenever one of its
// events is enabled, even from the loop's own thread, and polls once more
// before it sends what a callback queued: about ten system calls per refill
// of the sound server's buffer, which is most of what playing costs once the
// decoding and the DSPs are done. This loop offers libpulse the same
// interface (pa_mainloop_api), runs the deferred work at once after each
// callback and polls only to wait; another thread can interrupt the wait
// through wake().
//
// Not thread-safe apart from wake(): everything else must be called on one
// thread at a time (the opener's until the output thread takes over).
#pragma once

#include <pulse/mainloop-api.h>

#include <memory>
#include <vector>

struct pollfd;

namespace engine {

class PulseLoop {
public:
    PulseLoop();
    ~PulseLoop();
    PulseLoop(const PulseLoop &) = delete;
    PulseLoop &operator=(const PulseLoop &) = delete;

    bool ok() const { return wakeRead_ >= 0; }
    pa_mainloop_api *api() { return &api_; }

    // Runs deferred work, then waits up to timeoutUs (negative: without
    // limit) for input or output, the next timer or wake(), and dispatches
    // what came. False once quit was asked for through the interface.
    bool iterate(long long timeoutUs);

    // Any thread: makes a waiting iterate() return soon.
    void wake();

    struct IoEvent;
    struct TimeEvent;
    struct DeferEvent;

private:
    static PulseLoop &of(pa_mainloop_api *api) { return *static_cast<PulseLoop *>(api->userdata); }
    static pa_io_event *ioNew(pa_mainloop_api *api, int fd, pa_io_event_flags_t events, pa_io_event_cb_t cb,
                              void *userdata);
    static void ioEnable(pa_io_event *e, pa_io_event_flags_t events);
    static void ioFree(pa_io_event *e);
    static void ioSetDestroy(pa_io_event *e, pa_io_event_destroy_cb_t cb);
    static pa_time_event *timeNew(pa_mainloop_api *api, const struct timeval *tv, pa_time_event_cb_t cb,
                                  void *userdata);
    static void timeRestart(pa_time_event *e, const struct timeval *tv);
    static void timeFree(pa_time_event *e);
    static void timeSetDestroy(pa_time_event *e, pa_time_event_destroy_cb_t cb);
    static pa_defer_event *deferNew(pa_mainloop_api *api, pa_defer_event_cb_t cb, void *userdata);
    static void deferEnable(pa_defer_event *e, int enable);
    static void deferFree(pa_defer_event *e);
    static void deferSetDestroy(pa_defer_event *e, pa_defer_event_destroy_cb_t cb);
    static void quit(pa_mainloop_api *api, int retval);

    bool runDeferred();
    void runDueTimers();
    long long usUntilNextTimer() const;
    void collectFreed();

    pa_mainloop_api api_{};
    std::vector<std::unique_ptr<IoEvent>> io_;
    // libpulse frees and re-creates its socket's events at every refill;
    // freed ones are kept here for reuse, so that nothing is allocated then.
    std::vector<std::unique_ptr<IoEvent>> spareIo_;
    std::vector<std::unique_ptr<TimeEvent>> timers_;
    std::vector<std::unique_ptr<DeferEvent>> deferred_;
    std::vector<pollfd> pollSet_;
    std::vector<IoEvent *> polled_;
    bool anyFreed_ = false;
    bool quit_ = false;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
};

} // namespace engine
