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
// pixel (an end moves once its level is a pixel or more away from where it
// is drawn) and changes no figure repaints nothing, and one that does repaints
// only the parts it changed (the bar between the old and the new ends, the
// figures, the light). The parts that never change (the bar's background
// and scale, the light in both states) are drawn once into images.
//
// On an X display the meter has a native window of its own and a thread of
// its own that reads the levels, draws the bar and the light into the
// meter's picture and puts the changed rectangles straight into the window
// (X11Surface): thirty readings a second then cost the window thread
// nothing; it writes the figures and the accessible description in the
// window's own four-a-second tick (SetFiguresTimer). Elsewhere, or when
// the window's pixels do not suit, the window thread's timer reads and Qt
// repaints, as for any widget.
#pragma once

#include <QFont>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QStaticText>
#include <QWidget>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "audio_engine.h"

class QTimer;
class QWindow;
class X11Surface;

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
    ~LevelMeter() override;

    void SetClock(Clock clock) { Now = std::move(clock); }
    void SetLevelSource(LevelSource source) { Levels = std::move(source); }

    // Drawing directly, the figures (and the accessible description) are
    // written by the window thread when timer fires (a timer of the window
    // that runs anyway, four times a second); without one, the meter does
    // not draw directly.
    void SetFiguresTimer(QTimer *timer);

    // Whether something plays; the window tells the meter whenever that may
    // have changed.
    void SetPlaying(bool playing);

    // Reads the levels and updates the bar and the light (the timer's work).
    void Poll();

    bool ClipLit() const;
    // What the bar shows, in dB of full scale (FloorDb when silent).
    double PeakDb() const;
    double RmsDb() const;
    // The part of the meter the last reading changed (empty: none).
    QRegion LastChange() const;
    // Where the figures, the bar and the light are drawn.
    QRect TextRect() const;
    QRect BarRect() const;
    QRect LightRect() const;
    // The meter's picture (black elsewhere) with the parts in region of what
    // is shown drawn as its own thread draws them, copying pixels, or as Qt
    // paints them; the two are the same (tests).
    QImage PictureOf(const QRegion &region, bool copyingPixels);
    QTimer *PollTimer = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;
    QPaintEngine *paintEngine() const override;
    bool event(QEvent *event) override;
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
    // Reads the levels into what is shown; returns the part that changed and
    // whether the figures or the light did (Lock held).
    QRegion Read(bool &described);
    QRegion Changed(const Drawn &from, const Drawn &to) const;
    QRect PeakLine(int x) const;
    // Starts or stops the reading as playing, being seen and the bar say.
    void Schedule();
    // Paints the parts of what is shown in region (Lock held).
    void PaintParts(QPainter &p, const QRegion &region);
    // Brings the picture's region up to date and puts it on the screen.
    void ShowDirectly(const QRegion &region);
    void DrawIntoPicture(const QRegion &region);
    // The bar's and the light's parts in region copied into the picture from
    // their images (Lock held; one device pixel a point).
    void CopyParts(const QRegion &region);
    // Drawing directly: starting (once shown), the thread, the window
    // thread's part (the figures).
    void StartDrawingDirectly();
    void StopDrawingDirectly();
    void DrawingLoop();
    void DrawingTick();
    void FiguresChanged();
    bool Settled() const;
    bool Seen() const;
    void Describe();
    QString Description() const;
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
    QImage BarEmpty, BarGreen, BarAmber, LightDark, LightLit;
    // The figures' font and the texts of the figures' line laid out (at most
    // the 602 figures the bar's range can read, and the words between them).
    QFont FiguresFont;
    QColor WindowColor, TextColor;
    QHash<QString, LaidPiece> Laid;
    qreal FiguresTop = 0;

    // What is shown, the picture and the static parts: written by whoever
    // reads (the drawing thread or the window thread's timer) under Lock.
    mutable std::mutex Lock;
    // Drawing directly: the meter's picture (its size, 32-bit RGB), where
    // it goes, and the thread with its state (under ThreadLock).
    QImage Picture;
    std::unique_ptr<X11Surface> Surface;
    std::thread Drawer;
    std::mutex ThreadLock;
    std::condition_variable ThreadWake;
    bool DrawerWanted = false, DrawerQuit = false;
    bool FiguresPending = false; // under Lock
    bool HasFiguresTimer = false;
    bool TriedDirect = false;
};
