// Device 0: no sound, but a thread of ours renders every channel at the pace
// of real time, so DSP procedures run as they would on a real device. While
// nothing plays the thread sleeps until a channel starts.
#include "CpuMeter.h"
#include "Mixer.h"
#include "OutputDevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

namespace {

class SilentOutput : public OutputDevice {
public:
    // Nothing plays the blocks on a clock of its own, so no block can be late.
    SilentOutput(Mixer &mixer, const OutputFormat &format)
        : OutputDevice(mixer, format, false), buffer_(format.blockFrames * format.channels) {
        opened(format.blockFrames);
        thread_ = std::thread([this] { run(); });
    }

    ~SilentOutput() override {
        quit_.store(true);
        wake();
        thread_.join();
    }

    bool start() override {
        started_.store(true);
        wake();
        return true;
    }

    void wake() override {
        woken_.store(true);
        // Taken only so that a thread about to rest cannot miss the news.
        { std::lock_guard<std::mutex> lock(mutex_); }
        wakeUp_.notify_one();
    }

private:
    void run() {
        using clock = std::chrono::steady_clock;
        const auto period = std::chrono::nanoseconds(format_.nsFor(format_.blockFrames));
        auto next = clock::now();
        bool resting = true;
        while (!quit_.load()) {
            woken_.store(false);
            if (!started_.load() || !mixer_.anyPlaying()) {
                // Everything rendered has "played" by now.
                heardAll();
                std::unique_lock<std::mutex> lock(mutex_);
                wakeUp_.wait(lock, [this] { return woken_.load() || quit_.load(); });
                resting = true;
                continue;
            }
            if (resting) {
                next = clock::now();
                resting = false;
            }
            // The block just rendered "plays" until the next one is due.
            heardAllBut(format_.blockFrames, renderBlock(buffer_.data(), format_.blockFrames));
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    std::vector<int16_t> buffer_;
    std::atomic<bool> started_{false};
    // The thread rests on wakeUp_ while nothing plays; it takes the mutex
    // only then.
    std::mutex mutex_;
    std::condition_variable wakeUp_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> woken_{false};
    std::thread thread_;
};

} // namespace

std::unique_ptr<OutputDevice> openSilentOutput(Mixer &mixer, const OutputFormat &format,
                                               OutputError &error) {
    error = OutputError::None; // never fails
    return std::make_unique<SilentOutput>(mixer, format);
}

} // namespace engine
