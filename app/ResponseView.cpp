#include "ResponseView.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr double LowHz = 20;
constexpr double HighHz = 20000;
constexpr double GridStepDb = 6;

QString BandCaption(double hz) {
    return hz >= 1000 ? QString::number(hz / 1000) + QStringLiteral("k") : QString::number(hz);
}

QString SignedDb(double db) {
    // One decimal, with its sign; a value that rounds to zero has none.
    const double rounded = std::round(db * 10) / 10;
    if (rounded == 0)
        return QStringLiteral("0.0");
    return (rounded > 0 ? QStringLiteral("+") : QString()) + QString::number(rounded, 'f', 1);
}

QString Frequency(double hz) {
    if (hz < 1000)
        return QString::number(std::round(hz)) + QStringLiteral(" Hz");
    return QString::number(hz / 1000, 'f', 1) + QStringLiteral(" kHz");
}

} // namespace

ResponseView::ResponseView(const Equalizer &equalizer, QWidget *parent)
    : QWidget(parent), Bank(equalizer) {
    setObjectName(QStringLiteral("ResponseView1"));
    setAccessibleName(QStringLiteral("Equalizer response"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    Refresh();
}

void ResponseView::Refresh() {
    // When the sliders ask for an unstable filter, the one in force stays:
    // that is the one drawn, with a line that says so.
    Accurate = Bank.Mode() == EqualizerMode::Accurate;
    if (Accurate) {
        ShownCascade = Bank.Accurate.Published();
        Held = false;
        Points = CascadeResponseTable(ShownCascade);
        Peak = CascadeResponsePeak(ShownCascade);
    } else {
        Shown = Bank.PublishedCombined();
        Held = Bank.CombinedFilterHeld();
        Points = CombinedResponseTable(Shown);
        Peak = CombinedResponsePeak(Shown);
    }
    Describe();
    update();
}

void ResponseView::SetEqualizerOn(bool on) {
    if (on == EqualizerOn)
        return;
    EqualizerOn = on;
    Describe();
    update();
}

QString ResponseView::PeakText() const {
    return QStringLiteral("peak ") + SignedDb(Peak.db) + QStringLiteral(" dB at ") + Frequency(Peak.hz);
}

void ResponseView::Describe() {
    QString text = PeakText();
    if (!EqualizerOn)
        text += QStringLiteral(" (equalizer off)");
    if (Held)
        text += QStringLiteral("; unstable setting: filter held");
    if (text != accessibleDescription())
        setAccessibleDescription(text);
}

QRectF ResponseView::PlotArea() const {
    return QRectF(22.5, 4.5, width() - 27.0, height() - 20.0);
}

double ResponseView::X(double hz) const {
    const QRectF area = PlotArea();
    return area.left() + area.width() * std::log(hz / LowHz) / std::log(HighHz / LowHz);
}

double ResponseView::Y(double db) const {
    const QRectF area = PlotArea();
    return area.top() + area.height() * (ScaleTopDb() - db) / (ScaleTopDb() - ScaleBottomDb());
}

void ResponseView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QPalette &pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Window));
    const QRectF area = PlotArea();
    p.fillRect(area, pal.color(QPalette::Base));

    QFont small = font();
    small.setPixelSize(9);
    p.setFont(small);
    const QColor grid = pal.color(QPalette::Mid);
    const QColor text = pal.color(QPalette::WindowText);

    // dB scale and its lines; the 0 dB line stronger.
    const double topDb = ScaleTopDb(), bottomDb = ScaleBottomDb();
    for (double db = bottomDb; db <= topDb; db += GridStepDb) {
        const double y = Y(db);
        p.setPen(QPen(db == 0 ? text : grid, db == 0 ? 1.0 : 0.5, db == 0 ? Qt::SolidLine : Qt::DotLine));
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        p.setPen(text);
        const QString label = db > 0 ? QStringLiteral("+%1").arg(db) : QString::number(db);
        p.drawText(QRectF(0, y - 6, area.left() - 3, 12), Qt::AlignRight | Qt::AlignVCenter, label);
    }

    // The ten band frequencies.
    for (int i = 0; i < BandCount; ++i) {
        const double x = X(Bank.BandFreqs[i]);
        p.setPen(QPen(grid, 0.5, Qt::DotLine));
        p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        p.setPen(text);
        p.drawText(QRectF(x - 12, area.bottom() + 1, 24, 12), Qt::AlignHCenter | Qt::AlignTop,
                   BandCaption(Bank.BandFreqs[i]));
    }
    p.setPen(QPen(grid, 1));
    p.drawRect(area);

    // The curve, clipped to the plot.
    QPainterPath curve;
    for (size_t i = 0; i < Points.size(); ++i) {
        // Far beyond the scale is as good as there; the filter before the
        // first combination has no response at all (-inf).
        const double db = std::isnan(Points[i].db)
                              ? bottomDb
                              : std::clamp(Points[i].db, bottomDb - 60, topDb + 60);
        const QPointF point(X(Points[i].hz), Y(db));
        if (i == 0)
            curve.moveTo(point);
        else
            curve.lineTo(point);
    }
    p.save();
    p.setClipRect(area.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setRenderHint(QPainter::Antialiasing);
    QColor ink = pal.color(QPalette::Highlight);
    if (!EqualizerOn)
        ink.setAlphaF(0.3);
    p.setPen(QPen(ink, 2));
    p.drawPath(curve);
    p.restore();

    // The peak in the plot's top left corner (it tells where a curve beyond
    // the scale goes), above it the held line when there is one.
    QRectF line = area.adjusted(3, 1, -3, 0);
    if (Held) {
        p.setPen(QColor(200, 0, 0));
        p.drawText(line, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("unstable setting: filter held"));
        line.adjust(0, 11, 0, 0);
    }
    QColor note = text;
    note.setAlphaF(EqualizerOn ? 0.8 : 0.45);
    p.setPen(note);
    p.drawText(line, Qt::AlignLeft | Qt::AlignTop, PeakText());
}
