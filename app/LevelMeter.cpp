#include "LevelMeter.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

int64_t SteadyMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

bool EngineLevels(BASS_OUTPUTLEVELS &levels) { return BASS_GetOutputLevels(&levels) != 0; }

double ToDb(double magnitude) {
    return magnitude > 0 ? 20 * std::log10(magnitude / 32768.0) : -1e9;
}

// One decimal; a level just under full scale reads 0.0, not -0.0.
QString OneDecimal(double db) {
    const double rounded = std::round(db * 10) / 10;
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', 1);
}

// The part of width that db lights, from the floor (none) to 0 dB (all).
int BarPixels(double db, int width) {
    const double clamped = std::clamp(db, LevelMeter::FloorDb, 0.0);
    return static_cast<int>(
        std::lround(width * (clamped - LevelMeter::FloorDb) / -LevelMeter::FloorDb));
}

const QColor BarBackground(40, 40, 40);
const QColor RmsGreen(40, 180, 70);
const QColor RmsAmber(230, 170, 0);
const QColor PeakWhite(240, 240, 240);
const QColor PeakRed(255, 80, 60);
const QColor ScaleMark(120, 120, 120);

} // namespace

LevelMeter::LevelMeter(QWidget *parent) : QWidget(parent), Now(SteadyMs), Levels(EngineLevels) {
    setObjectName(QStringLiteral("LevelMeter1"));
    setAccessibleName(QStringLiteral("Output level"));
    setFocusPolicy(Qt::NoFocus);
    // Every pixel is painted here (the window's background included), so a
    // change repaints nothing beneath the meter.
    setAttribute(Qt::WA_OpaquePaintEvent);
    PollTimer = new QTimer(this);
    PollTimer->setInterval(PollIntervalMs);
    connect(PollTimer, &QTimer::timeout, this, &LevelMeter::Poll);
    Shown = Draw(true);
    Describe();
}

// ------------------------------------------------------------ when to read

void LevelMeter::SetPlaying(bool playing) {
    Playing = playing;
    Schedule();
}

bool LevelMeter::Settled() const { return ShownPeakDb <= FloorDb && ShownRmsDb <= FloorDb && !Lit; }

bool LevelMeter::Seen() const {
    const QWindow *shown = window()->windowHandle();
    return isVisible() && !Unmapped && !window()->isMinimized() &&
           (shown == nullptr || shown->isExposed());
}

void LevelMeter::Schedule() {
    const bool wanted = Seen() && (Playing || !Settled());
    if (wanted && !PollTimer->isActive()) {
        // The bar falls from where it was when reading stopped.
        Started = false;
        PollTimer->start();
    } else if (!wanted && PollTimer->isActive()) {
        PollTimer->stop();
    }
}

void LevelMeter::showEvent(QShowEvent *) {
    Unmapped = false;
    if (WatchedWindow.data() != window()) {
        if (WatchedWindow)
            WatchedWindow->removeEventFilter(this);
        WatchedWindow = window();
        if (WatchedWindow != this)
            WatchedWindow->installEventFilter(this);
    }
    // The window system tells the native window when it is unmapped or
    // covered (exposed no more), with no hide event for the widgets.
    if (QWindow *handle = window()->windowHandle(); handle != WatchedHandle.data()) {
        if (WatchedHandle)
            WatchedHandle->removeEventFilter(this);
        WatchedHandle = handle;
        if (WatchedHandle)
            WatchedHandle->installEventFilter(this);
    }
    Schedule();
}

void LevelMeter::hideEvent(QHideEvent *) {
    // Also a spontaneous one: the window was minimised or unmapped, and the
    // meter still counts as visible.
    Unmapped = true;
    Schedule();
}

bool LevelMeter::eventFilter(QObject *watched, QEvent *event) {
    if ((watched == WatchedWindow && event->type() == QEvent::WindowStateChange) ||
        (watched == WatchedHandle && event->type() == QEvent::Expose))
        Schedule();
    return QWidget::eventFilter(watched, event);
}

// ------------------------------------------------------------------ reading

void LevelMeter::Poll() {
    const int64_t now = Now();
    const double elapsed = Started ? static_cast<double>(now - LastPollMs) / 1000.0 : 0.0;
    Started = true;
    LastPollMs = now;

    BASS_OUTPUTLEVELS levels{};
    double peakDb = FloorDb, rmsDb = FloorDb;
    if (Levels(levels) && levels.frames > 0) {
        peakDb = std::max(FloorDb, ToDb(levels.peak));
        const double rms =
            std::sqrt(static_cast<double>(levels.sumSquares) / (2.0 * static_cast<double>(levels.frames)));
        rmsDb = std::max(FloorDb, ToDb(rms));
        if (levels.clipped > 0) {
            EverClipped = true;
            LastClipMs = now;
        }
    }
    // The bar rises at once and falls at a readable pace.
    const double fall = FallDbPerSecond * std::max(0.0, elapsed);
    ShownPeakDb = std::max(peakDb, ShownPeakDb - fall);
    ShownRmsDb = std::max(rmsDb, ShownRmsDb - fall);
    PeakSinceFiguresDb = std::max(PeakSinceFiguresDb, ShownPeakDb);
    Lit = EverClipped && now - LastClipMs < ClipHoldMs;

    // The figures are written at their pace, and at once when the meter
    // falls silent or wakes from silence.
    const bool silent = ShownPeakDb <= FloorDb && ShownRmsDb <= FloorDb;
    const bool shownSilent = Shown.peakTenths == INT32_MIN && Shown.rmsTenths == INT32_MIN;
    const bool writeFigures = now - FiguresAtMs >= FiguresIntervalMs || silent != shownSilent;
    const Drawn drawn = Draw(writeFigures);
    if (writeFigures) {
        FiguresAtMs = now;
        PeakSinceFiguresDb = ShownPeakDb;
    }
    LastChanged = Changed(Shown, drawn);
    const bool described = drawn.peakTenths != Shown.peakTenths ||
                           drawn.rmsTenths != Shown.rmsTenths || drawn.lit != Shown.lit;
    Shown = drawn;
    if (described)
        Describe();
    if (!LastChanged.isEmpty())
        update(LastChanged);
    Schedule();
}

void LevelMeter::Describe() {
    // What the figures say.
    auto level = [](int32_t tenths, const QString &figure) {
        return tenths == INT32_MIN ? QStringLiteral("silent") : figure + QStringLiteral(" dBFS");
    };
    QString text = QStringLiteral("peak ") + level(Shown.peakTenths, Shown.peakFigure) +
                   QStringLiteral(", RMS ") + level(Shown.rmsTenths, Shown.rmsFigure);
    if (Lit)
        text += QStringLiteral(", clipping");
    if (text != accessibleDescription())
        setAccessibleDescription(text);
}

// ------------------------------------------------------------------ drawing

QRect LevelMeter::LightRect() const { return QRect(width() - 35, 0, 35, 15); }
QRect LevelMeter::BarRect() const { return QRect(1, 1, std::max(2, width() - 41), 13); }
QRect LevelMeter::TextRect() const { return QRect(0, 15, width(), 13); }

LevelMeter::Drawn LevelMeter::Draw(bool writeFigures) const {
    // The lit part runs from the bar's left edge; its last column and row
    // stay dark.
    const int inner = BarRect().width() - 1;
    Drawn d;
    d.rmsWidth = BarPixels(ShownRmsDb, inner);
    d.rmsHot = ShownRmsDb > -6;
    d.peakX = ShownPeakDb > FloorDb ? BarPixels(ShownPeakDb, inner) : -1;
    d.peakHot = ShownPeakDb > -1;
    d.lit = Lit;
    d.peakTenths = Shown.peakTenths;
    d.rmsTenths = Shown.rmsTenths;
    d.peakFigure = Shown.peakFigure;
    d.rmsFigure = Shown.rmsFigure;
    if (!writeFigures && !Shown.peakFigure.isEmpty())
        return d;
    // The figures are written out only when one of them reads otherwise.
    auto tenths = [](double db) {
        return db <= FloorDb ? INT32_MIN : static_cast<int32_t>(std::lround(db * 10));
    };
    auto figure = [](double db) { return db <= FloorDb ? QStringLiteral("-inf") : OneDecimal(db); };
    const double peak = ShownPeakDb <= FloorDb ? FloorDb : PeakSinceFiguresDb;
    if (tenths(peak) != d.peakTenths || d.peakFigure.isEmpty()) {
        d.peakTenths = tenths(peak);
        d.peakFigure = figure(peak);
    }
    if (tenths(ShownRmsDb) != d.rmsTenths || d.rmsFigure.isEmpty()) {
        d.rmsTenths = tenths(ShownRmsDb);
        d.rmsFigure = figure(ShownRmsDb);
    }
    return d;
}

QRect LevelMeter::PeakLine(int x) const {
    // Two pixels wide, ending at the level's pixel, over the lit rows.
    const QRect bar = BarRect().adjusted(0, 0, -1, -1);
    return QRect(bar.left() + x - 1, bar.top(), 2, bar.height()) & bar;
}

QRegion LevelMeter::Changed(const Drawn &from, const Drawn &to) const {
    QRegion changed;
    const QRect bar = BarRect();
    if (from.rmsHot != to.rmsHot) {
        changed += bar;
    } else if (from.rmsWidth != to.rmsWidth) {
        const int left = std::min(from.rmsWidth, to.rmsWidth),
                  right = std::max(from.rmsWidth, to.rmsWidth);
        changed += QRect(bar.left() + left, bar.top(), right - left, bar.height());
    }
    if (from.peakX != to.peakX || from.peakHot != to.peakHot) {
        if (from.peakX >= 0)
            changed += PeakLine(from.peakX);
        if (to.peakX >= 0)
            changed += PeakLine(to.peakX);
    }
    if (from.lit != to.lit)
        changed += LightRect();
    if (from.peakTenths != to.peakTenths || from.rmsTenths != to.rmsTenths)
        changed += TextRect();
    return changed;
}

void LevelMeter::PaintStaticParts() {
    const qreal ratio = devicePixelRatioF();
    const QRect bar = BarRect();
    auto canvas = [ratio](QSize size) {
        QPixmap pixmap(size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        return pixmap;
    };
    auto paintBar = [&](QPixmap &pixmap, const QColor *lit) {
        pixmap = canvas(bar.size());
        QPainter p(&pixmap);
        p.fillRect(QRect(QPoint(0, 0), bar.size()), BarBackground);
        if (lit)
            p.fillRect(QRect(0, 0, bar.width() - 1, bar.height() - 1), *lit);
        // Scale marks every 12 dB.
        p.setPen(ScaleMark);
        for (double db = FloorDb + 12; db < 0; db += 12) {
            const int x = BarPixels(db, bar.width() - 1);
            p.drawLine(x, bar.height() - 4, x, bar.height() - 1);
        }
    };
    paintBar(BarEmpty, nullptr);
    paintBar(BarGreen, &RmsGreen);
    paintBar(BarAmber, &RmsAmber);

    const QPalette &pal = palette();
    QFont small = font();
    small.setPixelSize(9);
    FiguresFont = small;
    Laid.clear();
    // Centred on the line as the text of a label is.
    const QRectF line = TextRect();
    FiguresTop = line.top() + (line.height() - QFontMetricsF(FiguresFont, this).height()) / 2;
    auto paintLight = [&](QPixmap &pixmap, bool lit) {
        const QRect light = LightRect();
        pixmap = canvas(light.size());
        pixmap.fill(pal.color(QPalette::Window));
        QPainter p(&pixmap);
        p.setFont(small);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF shape(0.5, 0.5, 34, 13);
        p.setPen(QPen(lit ? QColor(150, 0, 0) : pal.color(QPalette::Mid), 1));
        p.setBrush(lit ? QColor(235, 30, 30) : pal.color(QPalette::Button));
        p.drawRoundedRect(shape, 3, 3);
        p.setPen(lit ? QColor(255, 255, 255) : pal.color(QPalette::Mid));
        p.drawText(shape, Qt::AlignCenter, QStringLiteral("CLIP"));
    };
    paintLight(LightDark, false);
    paintLight(LightLit, true);
}

void LevelMeter::resizeEvent(QResizeEvent *) {
    BarEmpty = QPixmap();
    Shown = Draw(true);
}

void LevelMeter::changeEvent(QEvent *event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::StyleChange)
        BarEmpty = QPixmap();
    QWidget::changeEvent(event);
}

void LevelMeter::paintEvent(QPaintEvent *event) {
    if (BarEmpty.isNull() || !qFuzzyCompare(BarEmpty.devicePixelRatio(), devicePixelRatioF()))
        PaintStaticParts();
    QPainter p(this);
    const QPalette &pal = palette();
    const QRect bar = BarRect();
    const QRect light = LightRect();
    const QRegion &region = event->region();

    // The window's background around the parts.
    for (const QRect &r : region.subtracted(QRegion(bar) + light))
        p.fillRect(r, pal.window());

    if (region.intersects(bar)) {
        p.drawPixmap(bar.topLeft(), BarEmpty);
        if (Shown.rmsWidth > 0) {
            const QRect lit(0, 0, Shown.rmsWidth, bar.height());
            p.drawPixmap(lit.translated(bar.topLeft()), Shown.rmsHot ? BarAmber : BarGreen, lit);
        }
        if (Shown.peakX >= 0) {
            const QRect line = PeakLine(Shown.peakX);
            p.fillRect(line, Shown.peakHot ? PeakRed : PeakWhite);
            // The scale stays over the line.
            p.setPen(ScaleMark);
            for (double db = FloorDb + 12; db < 0; db += 12) {
                const int x = bar.left() + BarPixels(db, bar.width() - 1);
                if (x >= line.left() && x <= line.right())
                    p.drawLine(x, bar.bottom() - 3, x, bar.bottom());
            }
        }
    }
    if (region.intersects(light))
        p.drawPixmap(light.topLeft(), Shown.lit ? LightLit : LightDark);
    if (region.intersects(TextRect())) {
        // "peak -3.1  RMS -9.4 dBFS", each piece laid out once.
        p.setFont(FiguresFont);
        p.setPen(pal.color(QPalette::WindowText));
        qreal x = TextRect().left();
        x = DrawPiece(p, x, QStringLiteral("peak "));
        x = DrawPiece(p, x, Shown.peakFigure);
        x = DrawPiece(p, x, QStringLiteral("  RMS "));
        x = DrawPiece(p, x, Shown.rmsFigure);
        DrawPiece(p, x, QStringLiteral(" dBFS"));
    }
}

qreal LevelMeter::DrawPiece(QPainter &p, qreal x, const QString &text) {
    auto laid = Laid.find(text);
    if (laid == Laid.end()) {
        LaidPiece piece;
        piece.text = QStaticText(text);
        piece.text.setTextFormat(Qt::PlainText);
        piece.text.prepare(QTransform(), FiguresFont);
        piece.advance = QFontMetricsF(FiguresFont, this).horizontalAdvance(text);
        laid = Laid.insert(text, piece);
    }
    p.drawStaticText(QPointF(x, FiguresTop), laid->text);
    return x + laid->advance;
}
