/*
 * Draws a progress line on stderr and updates it in place. The header's Update filters by frame
 * count, Check then filters by wall time, and Draw builds and prints the line. Finish prints the
 * last state and ends the line, leaving it on screen. Clear, which the destructor also calls,
 * erases a line that is still drawn, so an error message does not land after it.
 */
#include "ProgressMeter.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

constexpr int BarWidth = 30;
constexpr auto RedrawInterval = std::chrono::milliseconds(100);

// Minutes and seconds, with the seconds cut rather than rounded: 125.7 s gives "2:05". Minutes are
// never folded into hours, so 3725 s gives "62:05".
std::string Clock(double seconds) {
    long whole = static_cast<long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

} // namespace

bool ProgressMeter::Wanted() {
    return isatty(STDERR_FILENO) == 1;
}

ProgressMeter::ProgressMeter(uint64_t totalFrames, uint32_t sampleRate)
    : enabled_(Wanted()), totalFrames_(totalFrames), sampleRate_(sampleRate),
      start_(std::chrono::steady_clock::now()), lastDraw_(start_) {
}

ProgressMeter::~ProgressMeter() {
    Clear();
}

void ProgressMeter::Check(uint64_t framesDone) {
    lastCheckedFrames_ = framesDone;
    auto now = std::chrono::steady_clock::now();
    // Frame counts alone do not bound the cost, so the line is redrawn at most once every 100 ms,
    // however fast the render runs.
    if (now - lastDraw_ < RedrawInterval)
        return;
    lastDraw_ = now;
    Draw(framesDone);
}

void ProgressMeter::Draw(uint64_t framesDone) {
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    double rendered = static_cast<double>(framesDone) / sampleRate_;
    std::string speed = elapsed > 0 ? std::to_string(static_cast<long>(rendered / elapsed)) + "x real time"
                                    : "";
    std::string line;
    if (totalFrames_ > 0) {
        double fraction = static_cast<double>(framesDone) / static_cast<double>(totalFrames_);
        if (fraction > 1)
            fraction = 1;
        // Half done gives 15 '#' and 15 '.', shown as 50%. The clamp above keeps a length estimate
        // that was too short from overflowing the bar.
        int filled = static_cast<int>(fraction * BarWidth);
        line = "[" + std::string(filled, '#') + std::string(BarWidth - filled, '.') + "] " +
               std::to_string(static_cast<int>(fraction * 100)) + "%  " + Clock(rendered) + " of " +
               Clock(static_cast<double>(totalFrames_) / sampleRate_) + "  " + speed;
    } else {
        line = "rendered " + Clock(rendered) + "  " + speed;
    }
    // A carriage return, then the erase-line escape, so each draw overwrites the previous one on
    // the same terminal line.
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressMeter::Finish(uint64_t framesDone) {
    if (!enabled_)
        return;
    if (totalFrames_ > 0)
        totalFrames_ = framesDone; // complete, whatever the estimate said
    Draw(framesDone);
    std::fputc('\n', stderr);
    drawn_ = false;
    enabled_ = false;
}

void ProgressMeter::Clear() {
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }
}
