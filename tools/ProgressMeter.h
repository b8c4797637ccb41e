// A one-line progress display on stderr, shown only when stderr is a
// terminal: a bar with the percentage when the length is known, otherwise
// the rendered time; both with the speed in multiples of real time.
#pragma once

#include <chrono>
#include <cstdint>

class ProgressMeter {
public:
    // Whether a meter would show at all (stderr is a terminal).
    static bool Wanted();
    // totalFrames 0: the length is not known.
    ProgressMeter(uint64_t totalFrames, uint32_t sampleRate);
    ~ProgressMeter();

    void Update(uint64_t framesDone) {
        if (enabled_ && framesDone - lastCheckedFrames_ >= CheckEveryFrames)
            Check(framesDone);
    }
    // Draws the final state and ends the line.
    void Finish(uint64_t framesDone);
    // Removes the line (before an error message).
    void Clear();

private:
    static constexpr uint64_t CheckEveryFrames = 16384;
    void Check(uint64_t framesDone);
    void Draw(uint64_t framesDone);

    bool enabled_;
    bool drawn_ = false;
    uint64_t totalFrames_;
    uint32_t sampleRate_;
    uint64_t lastCheckedFrames_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};
