// The output level meter and clip light: peak and RMS of what the engine
// plays after every stage, and a light that stays lit for a second after
// any sample reached the saturation limit. It reads the engine's levels 30
// times a second while something plays and the window can be seen, and
// until the bar has fallen and the light gone out after that; otherwise it
// does nothing at all. The bar and the light follow every reading; the
// figures beneath are written four times a second (the CPU label's pace), as
// fast as they can be read: the loudest peak since they were last written
// and the RMS of the moment.
//
// What it draws is kept as whole pixels (Shown): a reading that moves no
// pixel and changes no figure repaints nothing, and one that does repaints
// only the parts it changed (the bar between the old and the new ends, the
// figures, the light). The parts that never change (the bar's background
// and scale, the light in both states) are drawn once into pixmaps.
#pragma once

#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QStaticText>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "audio_engine.h"

class QTimer;
class QWindow;

class LevelMeter : public QWidget {
    Q_OBJECT

public:
    static constexpr int PollIntervalMs = 33;
    static constexpr int64_t FiguresIntervalMs = 250;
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

    // Whether something plays; the window tells the meter whenever that may
    // have changed.
    void SetPlaying(bool playing);

    // Reads the levels and updates the bar and the light (the timer's work).
    void Poll();

    bool ClipLit() const { return Lit; }
    // What the bar shows, in dB of full scale (FloorDb when silent).
    double PeakDb() const { return ShownPeakDb; }
    double RmsDb() const { return ShownRmsDb; }
    // The part of the meter the last Poll asked to repaint (empty: none).
    const QRegion &LastChange() const { return LastChanged; }
    // Where the figures, the bar and the light are drawn.
    QRect TextRect() const;
    QRect BarRect() const;
    QRect LightRect() const;
    QTimer *PollTimer = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What is drawn, in whole pixels and the figures' text.
    struct Drawn {
        int rmsWidth = 0;     // pixels of the bar lit, from its left
        bool rmsHot = false;  // above -6 dB: amber, not green
        int peakX = -1;       // the peak line's left pixel; -1: none
        bool peakHot = false; // above -1 dB: red, not white
        bool lit = false;
        // The figures in tenths of a dB (INT32_MIN: silent), and as written.
        int32_t peakTenths = INT32_MIN, rmsTenths = INT32_MIN;
        QString peakFigure, rmsFigure;
    };
    // What to draw for the levels shown now; the figures are written anew
    // only when writeFigures says so (otherwise they stay as drawn).
    Drawn Draw(bool writeFigures) const;
    QRegion Changed(const Drawn &from, const Drawn &to) const;
    QRect PeakLine(int x) const;
    // Starts or stops the timer as playing, being seen and the bar say.
    void Schedule();
    bool Settled() const;
    bool Seen() const;
    void Describe();
    void PaintStaticParts();
    // Draws text at x on the figures' line (laid out once per distinct
    // text) and returns the x after it.
    qreal DrawPiece(QPainter &p, qreal x, const QString &text);
    // A text of the figures' line laid out, with its width.
    struct LaidPiece {
        QStaticText text;
        qreal advance = 0;
    };

    Clock Now;
    LevelSource Levels;
    bool Started = false;
    int64_t LastPollMs = 0;
    int64_t LastClipMs = 0;
    bool EverClipped = false;
    bool Lit = false;
    bool Playing = false;
    bool Unmapped = false;
    double ShownPeakDb = FloorDb;
    double ShownRmsDb = FloorDb;
    // The loudest peak shown since the figures were last written, and when.
    double PeakSinceFiguresDb = FloorDb;
    int64_t FiguresAtMs = 0;
    Drawn Shown;
    QRegion LastChanged;
    QPointer<QWidget> WatchedWindow;
    QPointer<QWindow> WatchedHandle;
    // The bar empty, lit green and lit amber (each with its scale), the
    // light dark and lit.
    QPixmap BarEmpty, BarGreen, BarAmber, LightDark, LightLit;
    // The figures' font and the texts of the figures' line laid out (at most
    // the 602 figures the bar's range can read, and the words between them).
    QFont FiguresFont;
    QHash<QString, LaidPiece> Laid;
    qreal FiguresTop = 0;
};
