/*
 * Runs libpulse on a loop of its own. The constructor fills a pa_mainloop_api whose callbacks
 * create, change and free io, time and deferred events, kept in three vectors. Each iterate() call
 * is one step: it runs deferred work, polls the wake pipe and the io descriptors until the nearest
 * timer or the caller's timeout, fires due timers and ready descriptors, then runs deferred work
 * again. Freeing only marks an event dead; collectFreed removes dead events and calls their
 * destroy callbacks between dispatches, so an event freed inside a callback stays in memory until
 * that dispatch is over. wake() cuts a poll short from another thread.
 */
#include "PulseLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace engine {

namespace {

// libpulse marks a time given on the monotonic clock with this bit of
// tv_usec; other times are on the wall clock.
constexpr long kMonotonicBit = 1L << 30;

// Rounds of deferred work run straight after a dispatch before the loop
// polls again (deferred work that keeps itself enabled must not starve
// input and output).
constexpr int kDeferredRounds = 16;

int64_t nowUs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    // Example: 5 s and 250000 ns give 5000250 µs; nanoseconds below a microsecond are dropped.
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// A time from libpulse as microseconds of the monotonic clock.
int64_t monotonicDeadline(const timeval &tv) {
    // A monotonic time is used as it stands, with the marker bit masked off.
    if (tv.tv_usec & kMonotonicBit)
        return static_cast<int64_t>(tv.tv_sec) * 1000000 + (tv.tv_usec & ~kMonotonicBit);
    // A wall-clock time is moved to the monotonic clock by its distance from now: a deadline 2 s
    // past the wall clock's now lands 2 s past the monotonic now.
    const int64_t wall = static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
    return nowUs(CLOCK_MONOTONIC) + (wall - nowUs(CLOCK_REALTIME));
}

short toPoll(pa_io_event_flags_t flags) {
    return static_cast<short>(((flags & PA_IO_EVENT_INPUT) ? POLLIN : 0) |
                              ((flags & PA_IO_EVENT_OUTPUT) ? POLLOUT : 0) |
                              ((flags & PA_IO_EVENT_ERROR) ? POLLERR : 0) |
                              ((flags & PA_IO_EVENT_HANGUP) ? POLLHUP : 0));
}

pa_io_event_flags_t fromPoll(short revents) {
    // POLLNVAL, which ppoll sets for a descriptor that is not open, is passed on to libpulse as an
    // error.
    return static_cast<pa_io_event_flags_t>(((revents & POLLIN) ? PA_IO_EVENT_INPUT : 0) |
                                            ((revents & POLLOUT) ? PA_IO_EVENT_OUTPUT : 0) |
                                            ((revents & (POLLERR | POLLNVAL)) ? PA_IO_EVENT_ERROR : 0) |
                                            ((revents & POLLHUP) ? PA_IO_EVENT_HANGUP : 0));
}

} // namespace

// dead is set by the free callback; the entry stays in io_ until collectFreed removes it.
struct PulseLoop::IoEvent {
    PulseLoop *loop;
    int fd;
    pa_io_event_flags_t events;
    pa_io_event_cb_t callback;
    void *userdata;
    pa_io_event_destroy_cb_t destroy = nullptr;
    bool dead = false;
};

// deadlineUs is in microseconds of the monotonic clock. enabled turns false when the timer fires
// or when it is restarted without a time.
struct PulseLoop::TimeEvent {
    PulseLoop *loop;
    bool enabled;
    int64_t deadlineUs;
    pa_time_event_cb_t callback;
    void *userdata;
    pa_time_event_destroy_cb_t destroy = nullptr;
    bool dead = false;
};

struct PulseLoop::DeferEvent {
    PulseLoop *loop;
    bool enabled = true;
    pa_defer_event_cb_t callback;
    void *userdata;
    pa_defer_event_destroy_cb_t destroy = nullptr;
    bool dead = false;
};

namespace {
// libpulse sees our events only as opaque handles.
template <typename Ours, typename Theirs> Ours *ours(Theirs *e) { return reinterpret_cast<Ours *>(e); }
// The handles given to libpulse are our structs' addresses, cast back in every callback. They stay
// valid until collectFreed removes the event.
template <typename Theirs, typename Ours> Theirs *theirs(Ours *e) { return reinterpret_cast<Theirs *>(e); }
} // namespace

PulseLoop::PulseLoop() {
    // userdata carries this loop to the static callbacks.
    api_.userdata = this;
    api_.io_new = &PulseLoop::ioNew;
    api_.io_enable = &PulseLoop::ioEnable;
    api_.io_free = &PulseLoop::ioFree;
    api_.io_set_destroy = &PulseLoop::ioSetDestroy;
    api_.time_new = &PulseLoop::timeNew;
    api_.time_restart = &PulseLoop::timeRestart;
    api_.time_free = &PulseLoop::timeFree;
    api_.time_set_destroy = &PulseLoop::timeSetDestroy;
    api_.defer_new = &PulseLoop::deferNew;
    api_.defer_enable = &PulseLoop::deferEnable;
    api_.defer_free = &PulseLoop::deferFree;
    api_.defer_set_destroy = &PulseLoop::deferSetDestroy;
    api_.quit = &PulseLoop::quit;
    int fds[2];
    // Non-blocking, so draining in iterate and writing in wake() cannot block; O_CLOEXEC keeps the
    // pipe out of child processes.
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
    // Room is reserved up front, so the usual handful of descriptors needs no allocation per step.
    pollSet_.reserve(8);
    polled_.reserve(8);
    io_.reserve(8);
    spareIo_.reserve(4);
}

PulseLoop::~PulseLoop() {
    // Whatever libpulse left behind is freed the way it would have been.
    for (auto &e : io_)
        e->dead = true;
    for (auto &e : timers_)
        e->dead = true;
    for (auto &e : deferred_)
        e->dead = true;
    // Makes collectFreed sweep even though libpulse freed nothing, so every remaining destroy
    // callback runs.
    anyFreed_ = true;
    collectFreed();
    if (wakeRead_ >= 0)
        close(wakeRead_);
    if (wakeWrite_ >= 0)
        close(wakeWrite_);
}

void PulseLoop::wake() {
    const char c = 'w';
    if (wakeWrite_ >= 0) {
        // A full pipe already wakes the loop; nothing else can go wrong here.
        ssize_t ignored = write(wakeWrite_, &c, 1);
        (void)ignored;
    }
}

bool PulseLoop::iterate(long long timeoutUs) {
    // After quit, false is returned without running any event.
    if (quit_)
        return false;
    // If any deferred event ran, the poll below does not wait, so the loop comes back to run it
    // again.
    bool pending = runDeferred();
    collectFreed();

    long long waitUs = timeoutUs;
    const long long timerUs = usUntilNextTimer();
    // The wait is the shorter of timeoutUs and the nearest timer, a negative value meaning none.
    // With timeout -1 and a timer 3000 µs away, the wait is 3000 µs; with timeout 500, it is 500
    // µs.
    if (timerUs >= 0 && (waitUs < 0 || timerUs < waitUs))
        waitUs = timerUs;
    if (pending)
        waitUs = 0;

    pollSet_.clear();
    polled_.clear();
    // Slot 0 is the wake pipe, so pollSet_[i + 1] belongs to polled_[i].
    pollSet_.push_back(pollfd{wakeRead_, POLLIN, 0});
    for (auto &e : io_) {
        if (e->dead)
            continue;
        pollSet_.push_back(pollfd{e->fd, toPoll(e->events), 0});
        polled_.push_back(e.get());
    }
    timespec limit{};
    // A negative wait passes nullptr to ppoll, which then waits until a descriptor is ready.
    if (waitUs >= 0) {
        limit.tv_sec = static_cast<time_t>(waitUs / 1000000);
        limit.tv_nsec = static_cast<long>(waitUs % 1000000) * 1000;
    }
    const int ready = ppoll(pollSet_.data(), pollSet_.size(), waitUs >= 0 ? &limit : nullptr, nullptr);
    // On EINTR the step goes on with nothing ready: timers still run and the step returns
    // normally.
    if (ready < 0 && errno != EINTR)
        return false;

    if (ready > 0 && (pollSet_[0].revents & POLLIN)) {
        char drain[64];
        // Reads until the pipe is empty, so bytes from several wake() calls give one wake-up.
        while (read(wakeRead_, drain, sizeof drain) > 0) {
        }
    }
    // Timers run whether or not the poll timed out; each one checks its own deadline.
    runDueTimers();
    if (ready > 0) {
        for (size_t i = 0; i < polled_.size(); ++i) {
            IoEvent *e = polled_[i];
            const short revents = pollSet_[i + 1].revents;
            // An earlier callback in this pass may have freed e. Its memory is still there because
            // collectFreed runs only afterwards. Events added by callbacks wait for the next step.
            if (revents == 0 || e->dead)
                continue;
            e->callback(&api_, theirs<pa_io_event>(e), e->fd, fromPoll(revents), e->userdata);
        }
    }
    // What the callbacks queued (a reply to the server, the rest of a
    // message) is done now rather than after another poll.
    for (int round = 0; round < kDeferredRounds && runDeferred(); ++round) {
    }
    // Events freed during the dispatches above are swept now, when no callback is on the stack.
    collectFreed();
    return !quit_;
}

bool PulseLoop::runDeferred() {
    bool ran = false;
    // Indexed: a callback may add events.
    for (size_t i = 0; i < deferred_.size(); ++i) {
        // size() is read on each pass, so events added by a callback are reached in the same pass.
        DeferEvent *e = deferred_[i].get();
        if (e->dead || !e->enabled)
            continue;
        e->callback(&api_, theirs<pa_defer_event>(e), e->userdata);
        ran = true;
    }
    return ran;
}

void PulseLoop::runDueTimers() {
    if (timers_.empty())
        return;
    // One now serves the whole pass; a timer whose deadline passes during the callbacks fires on a
    // later step.
    const int64_t now = nowUs(CLOCK_MONOTONIC);
    for (size_t i = 0; i < timers_.size(); ++i) {
        TimeEvent *e = timers_[i].get();
        if (e->dead || !e->enabled || e->deadlineUs > now)
            continue;
        e->enabled = false; // a timer fires once unless restarted
        timeval tv{};
        tv.tv_sec = static_cast<time_t>(e->deadlineUs / 1000000);
        // The deadline is handed back carrying the monotonic bit, the form monotonicDeadline takes
        // as it stands.
        tv.tv_usec = static_cast<suseconds_t>(e->deadlineUs % 1000000) | kMonotonicBit;
        e->callback(&api_, theirs<pa_time_event>(e), &tv, e->userdata);
    }
}

long long PulseLoop::usUntilNextTimer() const {
    long long best = -1;
    int64_t now = 0;
    for (const auto &e : timers_) {
        if (e->dead || !e->enabled)
            continue;
        // The clock is read once, and only when some timer is enabled.
        if (now == 0)
            now = nowUs(CLOCK_MONOTONIC);
        // A deadline already past counts as 0, so the poll does not wait. The result is -1 when no
        // timer is enabled.
        const long long left = e->deadlineUs > now ? e->deadlineUs - now : 0;
        if (best < 0 || left < best)
            best = left;
    }
    return best;
}

namespace {
// Takes the freed events out of one list, then runs their destroy callbacks
// (after the event left the list, as libpulse's own loop does; they may free
// further events). Freed events go to spare, while it has room, for reuse.
template <typename Event> using EventList = std::vector<std::unique_ptr<Event>>;
// Keeps Event from being deduced through spare, so nullptr can be passed for it.
template <typename T> struct NotDeduced { using type = T; };

template <typename Theirs, typename Event>
void collectFrom(pa_mainloop_api *api, EventList<Event> &events,
                 typename NotDeduced<EventList<Event>>::type *spare) {
    // i advances only past live events; erasing one shifts the next event into place i.
    for (size_t i = 0; i < events.size();) {
        if (!events[i]->dead) {
            ++i;
            continue;
        }
        std::unique_ptr<Event> e = std::move(events[i]);
        events.erase(events.begin() + static_cast<std::ptrdiff_t>(i));
        if (e->destroy)
            e->destroy(api, theirs<Theirs>(e.get()), e->userdata);
        // Only io events are recycled, and only up to spareIo_'s reserved capacity, so keeping one
        // never reallocates; any other event is deleted here.
        if (spare && spare->size() < spare->capacity())
            spare->push_back(std::move(e));
    }
}
} // namespace

void PulseLoop::collectFreed() {
    // Loops because a destroy callback may free further events, which sets anyFreed_ again.
    while (anyFreed_) {
        anyFreed_ = false;
        collectFrom<pa_io_event>(&api_, io_, &spareIo_);
        collectFrom<pa_time_event>(&api_, timers_, nullptr);
        collectFrom<pa_defer_event>(&api_, deferred_, nullptr);
    }
}

pa_io_event *PulseLoop::ioNew(pa_mainloop_api *api, int fd, pa_io_event_flags_t events, pa_io_event_cb_t cb,
                              void *userdata) {
    PulseLoop &loop = of(api);
    std::unique_ptr<IoEvent> e;
    // Reuses a spare event's memory when there is one. The whole struct is reassigned, so destroy
    // and dead go back to their defaults.
    if (!loop.spareIo_.empty()) {
        e = std::move(loop.spareIo_.back());
        loop.spareIo_.pop_back();
        *e = IoEvent{&loop, fd, events, cb, userdata};
    } else {
        e.reset(new IoEvent{&loop, fd, events, cb, userdata});
    }
    loop.io_.push_back(std::move(e));
    return theirs<pa_io_event>(loop.io_.back().get());
}

// Takes effect at the next poll; the flags in a poll set already built stay as they were.
void PulseLoop::ioEnable(pa_io_event *e, pa_io_event_flags_t events) { ours<IoEvent>(e)->events = events; }

void PulseLoop::ioFree(pa_io_event *e) {
    IoEvent *io = ours<IoEvent>(e);
    io->dead = true;
    io->loop->anyFreed_ = true;
}

void PulseLoop::ioSetDestroy(pa_io_event *e, pa_io_event_destroy_cb_t cb) { ours<IoEvent>(e)->destroy = cb; }

pa_time_event *PulseLoop::timeNew(pa_mainloop_api *api, const struct timeval *tv, pa_time_event_cb_t cb,
                                  void *userdata) {
    PulseLoop &loop = of(api);
    // A null time creates a timer that stays disabled until timeRestart gives it one.
    loop.timers_.push_back(std::unique_ptr<TimeEvent>(
        new TimeEvent{&loop, tv != nullptr, tv ? monotonicDeadline(*tv) : 0, cb, userdata}));
    return theirs<pa_time_event>(loop.timers_.back().get());
}

void PulseLoop::timeRestart(pa_time_event *e, const struct timeval *tv) {
    TimeEvent *t = ours<TimeEvent>(e);
    t->enabled = tv != nullptr;
    if (tv)
        t->deadlineUs = monotonicDeadline(*tv);
}

void PulseLoop::timeFree(pa_time_event *e) {
    TimeEvent *t = ours<TimeEvent>(e);
    t->dead = true;
    t->loop->anyFreed_ = true;
}

void PulseLoop::timeSetDestroy(pa_time_event *e, pa_time_event_destroy_cb_t cb) {
    ours<TimeEvent>(e)->destroy = cb;
}

pa_defer_event *PulseLoop::deferNew(pa_mainloop_api *api, pa_defer_event_cb_t cb, void *userdata) {
    PulseLoop &loop = of(api);
    // A deferred event runs on every step from its creation until it is disabled or freed.
    loop.deferred_.push_back(std::unique_ptr<DeferEvent>(new DeferEvent{&loop, true, cb, userdata}));
    return theirs<pa_defer_event>(loop.deferred_.back().get());
}

void PulseLoop::deferEnable(pa_defer_event *e, int enable) { ours<DeferEvent>(e)->enabled = enable != 0; }

void PulseLoop::deferFree(pa_defer_event *e) {
    DeferEvent *d = ours<DeferEvent>(e);
    d->dead = true;
    d->loop->anyFreed_ = true;
}

void PulseLoop::deferSetDestroy(pa_defer_event *e, pa_defer_event_destroy_cb_t cb) {
    ours<DeferEvent>(e)->destroy = cb;
}

// quit_ is checked at the end of the current iterate and at the start of every later one.
void PulseLoop::quit(pa_mainloop_api *api, int) { of(api).quit_ = true; }

} // namespace engine
