#include "LevelMeter.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>

#include <algorithm>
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

} // namespace

LevelMeter::LevelMeter(QWidget *parent) : QWidget(parent), Now(SteadyMs), Levels(EngineLevels) {
    setObjectName(QStringLiteral("LevelMeter1"));
    setAccessibleName(QStringLiteral("Output level"));
    setFocusPolicy(Qt::NoFocus);
    PollTimer = new QTimer(this);
    PollTimer->setInterval(PollIntervalMs);
    connect(PollTimer, &QTimer::timeout, this, &LevelMeter::Poll);
    PollTimer->start();
    Describe();
}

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
    const double peak = std::max(peakDb, ShownPeakDb - fall);
    const double rmsShown = std::max(rmsDb, ShownRmsDb - fall);
    const bool lit = EverClipped && now - LastClipMs < ClipHoldMs;

    if (peak != ShownPeakDb || rmsShown != ShownRmsDb || lit != Lit) {
        ShownPeakDb = peak;
        ShownRmsDb = rmsShown;
        Lit = lit;
        Describe();
        update();
    }
}

void LevelMeter::Describe() {
    auto level = [](double db) {
        return db <= FloorDb ? QStringLiteral("silent") : OneDecimal(db) + QStringLiteral(" dBFS");
    };
    QString text = QStringLiteral("peak ") + level(ShownPeakDb) + QStringLiteral(", RMS ") + level(ShownRmsDb);
    if (Lit)
        text += QStringLiteral(", clipping");
    if (text != accessibleDescription())
        setAccessibleDescription(text);
}

double LevelMeter::BarX(double db, double width) const {
    return width * (std::clamp(db, FloorDb, 0.0) - FloorDb) / -FloorDb;
}

void LevelMeter::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QPalette &pal = palette();
    QFont small = font();
    small.setPixelSize(9);
    p.setFont(small);

    // The clip light on the right, the bar and its figures to its left.
    const QRectF light(width() - 34.5, 0.5, 34, 13);
    const QRectF bar(0.5, 0.5, light.left() - 6, 13);

    p.fillRect(bar, QColor(40, 40, 40));
    const double w = bar.width() - 1;
    const QRectF rms(bar.left() + 0.5, bar.top() + 0.5, BarX(ShownRmsDb, w), bar.height() - 1);
    p.fillRect(rms, ShownRmsDb > -6 ? QColor(230, 170, 0) : QColor(40, 180, 70));
    const double peakX = bar.left() + 0.5 + BarX(ShownPeakDb, w);
    if (ShownPeakDb > FloorDb) {
        p.setPen(QPen(ShownPeakDb > -1 ? QColor(255, 80, 60) : QColor(240, 240, 240), 2));
        p.drawLine(QPointF(peakX, bar.top() + 1), QPointF(peakX, bar.bottom() - 1));
    }
    // Scale marks every 12 dB.
    p.setPen(QColor(120, 120, 120));
    for (double db = FloorDb + 12; db < 0; db += 12) {
        const double x = bar.left() + 0.5 + BarX(db, w);
        p.drawLine(QPointF(x, bar.bottom() - 3), QPointF(x, bar.bottom()));
    }

    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Lit ? QColor(150, 0, 0) : pal.color(QPalette::Mid), 1));
    p.setBrush(Lit ? QColor(235, 30, 30) : pal.color(QPalette::Button));
    p.drawRoundedRect(light, 3, 3);
    p.setPen(Lit ? QColor(255, 255, 255) : pal.color(QPalette::Mid));
    p.drawText(light, Qt::AlignCenter, QStringLiteral("CLIP"));

    p.setPen(pal.color(QPalette::WindowText));
    auto level = [](double db) {
        return db <= FloorDb ? QStringLiteral("-inf") : OneDecimal(db);
    };
    p.drawText(QRectF(0, 15, width(), 13), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("peak %1  RMS %2 dBFS").arg(level(ShownPeakDb), level(ShownRmsDb)));
}
