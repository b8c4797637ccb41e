// Brings the engine's "this channel has ended" news from the engine's thread
// to the window thread. The engine's side only stores the channel and writes
// to an eventfd: no allocation, no lock, no waiting.
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>

class QSocketNotifier;

class ChannelEndNotice : public QObject {
    Q_OBJECT

public:
    explicit ChannelEndNotice(QObject *parent = nullptr);
    ~ChannelEndNotice() override;

    // Called on the engine's thread; user is the ChannelEndNotice.
    static void Post(uint32_t channel, void *user);

signals:
    // On the window thread; if several channels ended since the last
    // notice, only the latest is named.
    void Ended(uint32_t channel);

private:
    void Arrived();

    int Fd = -1;
    std::atomic<uint32_t> LastEnded{0};
    QSocketNotifier *Notifier = nullptr;
};
