/*
 * Carries channel-end news across threads through a nonblocking eventfd. Post stores the channel
 * and adds one to the fd's counter. A socket notifier then calls Arrived on the owner's thread,
 * which emits Ended with the stored channel.
 */
#include "ChannelEndNotice.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

ChannelEndNotice::ChannelEndNotice(QObject *parent) : QObject(parent) {
    // If eventfd fails, Fd stays negative and no notifier is made, so Post only stores the channel
    // and Ended is never emitted.
    Fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (Fd < 0)
        return;
    Notifier = new QSocketNotifier(Fd, QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, &ChannelEndNotice::Arrived);
}

ChannelEndNotice::~ChannelEndNotice() {
    delete Notifier;
    if (Fd >= 0)
        ::close(Fd);
}

void ChannelEndNotice::Post(uint32_t channel, void *user) {
    auto *self = static_cast<ChannelEndNotice *>(user);
    self->LastEnded.store(channel, std::memory_order_release);
    const uint64_t one = 1;
    if (self->Fd >= 0) {
        [[maybe_unused]] ssize_t written = ::write(self->Fd, &one, sizeof one);
    }
}

void ChannelEndNotice::Arrived() {
    uint64_t count = 0;
    // One read drains the whole counter, so several posts since the last read give a single Ended.
    if (::read(Fd, &count, sizeof count) != static_cast<ssize_t>(sizeof count))
        return;
    emit Ended(LastEnded.load(std::memory_order_acquire));
}
