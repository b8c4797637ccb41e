// Device 0: no sound, but a thread of ours renders every channel at the pace
// of real time, so DSP procedures run as they would on a real device.
#include "CpuMeter.h"
#include "Mixer.h"
#include "OutputDevice.h"
#include "OutputStats.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace engine {

namespace {

class SilentOutput : public OutputDevice {
public:
    static constexpr size_t kBlockFrames = 1024;

    explicit SilentOutput(Mixer &mixer) : mixer_(mixer), buffer_(kBlockFrames * 2) {
        outputStats().reset(kBlockFrames);
        thread_ = std::thread([this] { run(); });
    }

    ~SilentOutput() override {
        quit_.store(true);
        thread_.join();
    }

    bool start() override {
        started_.store(true);
        return true;
    }

private:
    void run() {
        using clock = std::chrono::steady_clock;
        const auto period = std::chrono::nanoseconds(1000000000LL * kBlockFrames / 44100);
        auto next = clock::now();
        bool wasStarted = false;
        while (!quit_.load()) {
            if (!started_.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if (!wasStarted) {
                next = clock::now();
                wasStarted = true;
            }
            mixer_.render(buffer_.data(), kBlockFrames);
            outputStats().blocks.fetch_add(1, std::memory_order_relaxed);
            // The block just rendered "plays" until the next one is due.
            mixer_.reportHeard(mixer_.framesRendered() - kBlockFrames, steadyNowNs(), true);
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    Mixer &mixer_;
    std::vector<int16_t> buffer_;
    std::atomic<bool> started_{false};
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

} // namespace

std::unique_ptr<OutputDevice> openSilentOutput(Mixer &mixer, int &) {
    return std::make_unique<SilentOutput>(mixer);
}

} // namespace engine
