// The output level meter and clip light: peak and RMS of what the engine
// plays after every stage, and a light that stays lit for a second after
// any sample reached the saturation limit. It reads the engine's levels 30
// times a second.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

#include "audio_engine.h"

class QTimer;

class LevelMeter : public QWidget {
    Q_OBJECT

public:
    static constexpr int PollIntervalMs = 33;
    static constexpr int64_t ClipHoldMs = 1000;
    // The bar's range in dB of full scale, and how fast it falls.
    static constexpr double FloorDb = -60;
    static constexpr double FallDbPerSecond = 24;

    // Milliseconds of a steady clock.
    using Clock = std::function<int64_t()>;
    // Fills the levels since the last call; false when there are none
    // (no device).
    using LevelSource = std::function<bool(BASS_OUTPUTLEVELS &levels)>;

    explicit LevelMeter(QWidget *parent = nullptr);

    void SetClock(Clock clock) { Now = std::move(clock); }
    void SetLevelSource(LevelSource source) { Levels = std::move(source); }

    // Reads the levels and updates the bar and the light (the timer's work).
    void Poll();

    bool ClipLit() const { return Lit; }
    // What the bar shows, in dB of full scale (FloorDb when silent).
    double PeakDb() const { return ShownPeakDb; }
    double RmsDb() const { return ShownRmsDb; }
    QTimer *PollTimer = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void Describe();
    double BarX(double db, double width) const;

    Clock Now;
    LevelSource Levels;
    bool Started = false;
    int64_t LastPollMs = 0;
    int64_t LastClipMs = 0;
    bool EverClipped = false;
    bool Lit = false;
    double ShownPeakDb = FloorDb;
    double ShownRmsDb = FloorDb;
};
