#include "LevelMeter.h"

#include "MeterPixels.h"
#include "X11Surface.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <pthread.h>

#include <algorithm>
#include <chrono>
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

// Where db falls on a bar width pixels long, from the floor (0) to 0 dB
// (width), not rounded.
double BarPosition(double db, int width) {
    const double clamped = std::clamp(db, LevelMeter::FloorDb, 0.0);
    return width * (clamped - LevelMeter::FloorDb) / -LevelMeter::FloorDb;
}

// The part of width that db lights, from the floor (none) to 0 dB (all).
int BarPixels(double db, int width) { return static_cast<int>(std::lround(BarPosition(db, width))); }

// The pixel to draw db at when drawn (-1: none) is drawn now: that one while
// db stays within a pixel of it, so that a level sitting on a pixel's edge
// does not make the bar's end flicker between two pixels (and cost a
// repaint each reading); otherwise the nearest.
int SteadyPixels(double db, int width, int drawn) {
    const double at = BarPosition(db, width);
    return drawn >= 0 && std::abs(at - drawn) < 1.0 ? drawn : static_cast<int>(std::lround(at));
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
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // A window of its own to draw into directly; the widgets beside it
        // stay drawn by Qt into the main window's.
        QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
        setAttribute(Qt::WA_NativeWindow);
    }
}

LevelMeter::~LevelMeter() { StopDrawingDirectly(); }

void LevelMeter::SetFiguresTimer(QTimer *timer) {
    connect(timer, &QTimer::timeout, this, &LevelMeter::FiguresChanged);
    HasFiguresTimer = true;
}

// ------------------------------------------------------------ when to read

void LevelMeter::SetPlaying(bool playing) {
    {
        std::lock_guard<std::mutex> lock(Lock);
        Playing = playing;
    }
    Schedule();
}

bool LevelMeter::Settled() const { return ShownPeakDb <= FloorDb && ShownRmsDb <= FloorDb && !Lit; }

bool LevelMeter::Seen() const {
    const QWindow *shown = window()->windowHandle();
    return isVisible() && !Unmapped && !window()->isMinimized() &&
           (shown == nullptr || shown->isExposed());
}

void LevelMeter::Schedule() {
    const bool seen = Seen();
    std::lock_guard<std::mutex> lock(Lock);
    const bool wanted = seen && (Playing || !Settled());
    if (Surface) {
        std::lock_guard<std::mutex> thread(ThreadLock);
        if (wanted != DrawerWanted) {
            // The bar falls from where it was when reading stopped.
            Started = false;
            DrawerWanted = wanted;
            ThreadWake.notify_all();
        }
        return;
    }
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
    StartDrawingDirectly();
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
    QRegion changed;
    bool described = false;
    QString text;
    {
        std::lock_guard<std::mutex> lock(Lock);
        changed = Read(described);
        if (Surface && !changed.isEmpty())
            ShowDirectly(changed);
        if (described)
            text = Description();
    }
    if (described && text != accessibleDescription())
        setAccessibleDescription(text);
    if (!Surface && !changed.isEmpty())
        update(changed);
    Schedule();
}

bool LevelMeter::ClipLit() const {
    std::lock_guard<std::mutex> lock(Lock);
    return Lit;
}

double LevelMeter::PeakDb() const {
    std::lock_guard<std::mutex> lock(Lock);
    return ShownPeakDb;
}

double LevelMeter::RmsDb() const {
    std::lock_guard<std::mutex> lock(Lock);
    return ShownRmsDb;
}

QRegion LevelMeter::LastChange() const {
    std::lock_guard<std::mutex> lock(Lock);
    return LastChanged;
}

QRegion LevelMeter::Read(bool &described) {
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
    described = drawn.peakTenths != Shown.peakTenths || drawn.rmsTenths != Shown.rmsTenths ||
                drawn.lit != Shown.lit;
    Shown = drawn;
    return LastChanged;
}

void LevelMeter::Describe() {
    const QString text = Description();
    if (text != accessibleDescription())
        setAccessibleDescription(text);
}

QString LevelMeter::Description() const {
    // What the figures say.
    auto level = [](int32_t tenths, const QString &figure) {
        return tenths == INT32_MIN ? QStringLiteral("silent") : figure + QStringLiteral(" dBFS");
    };
    QString text = QStringLiteral("peak ") + level(Shown.peakTenths, Shown.peakFigure) +
                   QStringLiteral(", RMS ") + level(Shown.rmsTenths, Shown.rmsFigure);
    if (Lit)
        text += QStringLiteral(", clipping");
    return text;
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
    d.rmsWidth = SteadyPixels(ShownRmsDb, inner, Shown.rmsWidth);
    d.rmsHot = ShownRmsDb > -6;
    d.peakX = ShownPeakDb > FloorDb ? SteadyPixels(ShownPeakDb, inner, Shown.peakX) : -1;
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
        QImage image(size * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        return image;
    };
    auto paintBar = [&](QImage &image, const QColor *lit) {
        image = canvas(bar.size());
        QPainter p(&image);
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
    WindowColor = pal.color(QPalette::Window);
    TextColor = pal.color(QPalette::WindowText);
    QFont small = font();
    small.setPixelSize(9);
    FiguresFont = small;
    Laid.clear();
    // Centred on the line as the text of a label is.
    const QRectF line = TextRect();
    FiguresTop = line.top() + (line.height() - QFontMetricsF(FiguresFont, this).height()) / 2;
    auto paintLight = [&](QImage &image, bool lit) {
        const QRect light = LightRect();
        image = canvas(light.size());
        image.fill(WindowColor);
        QPainter p(&image);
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
    // Drawing directly, the picture is drawn anew from them.
    if (Surface) {
        Picture = QImage(size(), QImage::Format_RGB32);
        QPainter p(&Picture);
        PaintParts(p, QRegion(rect()));
    }
}

void LevelMeter::resizeEvent(QResizeEvent *) {
    std::lock_guard<std::mutex> lock(Lock);
    BarEmpty = QImage();
    Shown = Draw(true);
}

void LevelMeter::changeEvent(QEvent *event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::StyleChange) {
        std::lock_guard<std::mutex> lock(Lock);
        BarEmpty = QImage();
    }
    QWidget::changeEvent(event);
}

bool LevelMeter::event(QEvent *event) {
    // A new native window (the meter moved to another top-level window):
    // Qt draws it from now on.
    if (event->type() == QEvent::WinIdChange && Surface) {
        StopDrawingDirectly();
        update();
        Schedule();
    }
    return QWidget::event(event);
}

QPaintEngine *LevelMeter::paintEngine() const { return Surface ? nullptr : QWidget::paintEngine(); }

void LevelMeter::paintEvent(QPaintEvent *event) {
    std::lock_guard<std::mutex> lock(Lock);
    if (BarEmpty.isNull() || !qFuzzyCompare(BarEmpty.devicePixelRatio(), devicePixelRatioF()))
        PaintStaticParts();
    if (Surface) {
        // Exposed: the picture as it stands.
        Surface->put(Picture, event->region());
        return;
    }
    QPainter p(this);
    PaintParts(p, event->region());
}

void LevelMeter::PaintParts(QPainter &p, const QRegion &region) {
    const QRect bar = BarRect();
    const QRect light = LightRect();

    // The window's background around the parts.
    for (const QRect &r : region.subtracted(QRegion(bar) + light + TextRect()))
        p.fillRect(r, WindowColor);

    if (region.intersects(bar)) {
        // Only the asked-for parts of the bar are copied from its images.
        const QRect lit(0, 0, Shown.rmsWidth, bar.height());
        for (const QRect &r : region & bar) {
            const QRect inBar = r.translated(-bar.topLeft());
            p.drawImage(r.topLeft(), BarEmpty, inBar);
            if (const QRect part = inBar & lit; !part.isEmpty())
                p.drawImage(part.topLeft() + bar.topLeft(), Shown.rmsHot ? BarAmber : BarGreen, part);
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
        p.drawImage(light.topLeft(), Shown.lit ? LightLit : LightDark);
    if (region.intersects(TextRect())) {
        // "peak -3.1  RMS -9.4 dBFS", each piece laid out once.
        p.fillRect(TextRect(), WindowColor);
        p.setFont(FiguresFont);
        p.setPen(TextColor);
        qreal x = TextRect().left();
        x = DrawPiece(p, x, QStringLiteral("peak "));
        x = DrawPiece(p, x, Shown.peakFigure);
        x = DrawPiece(p, x, QStringLiteral("  RMS "));
        x = DrawPiece(p, x, Shown.rmsFigure);
        DrawPiece(p, x, QStringLiteral(" dBFS"));
    }
}

// --------------------------------------------------------- drawing directly

void LevelMeter::StartDrawingDirectly() {
    if (TriedDirect || !HasFiguresTimer || !testAttribute(Qt::WA_NativeWindow) ||
        !qFuzzyCompare(devicePixelRatioF(), 1.0))
        return;
    TriedDirect = true;
    std::unique_ptr<X11Surface> surface = X11Surface::create(winId());
    if (!surface)
        return;
    {
        std::lock_guard<std::mutex> lock(Lock);
        Surface = std::move(surface);
        PaintStaticParts();
    }
    setAttribute(Qt::WA_PaintOnScreen);
    PollTimer->stop();
    Drawer = std::thread([this] {
        pthread_setname_np(pthread_self(), "level meter");
        DrawingLoop();
    });
}

void LevelMeter::StopDrawingDirectly() {
    if (Drawer.joinable()) {
        {
            std::lock_guard<std::mutex> thread(ThreadLock);
            DrawerQuit = true;
            ThreadWake.notify_all();
        }
        Drawer.join();
    }
    std::lock_guard<std::mutex> lock(Lock);
    if (!Surface)
        return;
    Surface.reset();
    setAttribute(Qt::WA_PaintOnScreen, false);
}

void LevelMeter::DrawingLoop() {
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::milliseconds(PollIntervalMs);
    std::unique_lock<std::mutex> lock(ThreadLock);
    auto next = Clock::now() + interval;
    while (!DrawerQuit) {
        if (!DrawerWanted) {
            ThreadWake.wait(lock, [this] { return DrawerQuit || DrawerWanted; });
            next = Clock::now() + interval;
            continue;
        }
        // A plain sleep between readings (one system call); being stopped
        // or told to quit is seen at the next reading, a period later.
        lock.unlock();
        std::this_thread::sleep_until(next);
        next += interval;
        if (next <= Clock::now())
            next = Clock::now() + interval;
        lock.lock();
        if (DrawerQuit || !DrawerWanted)
            continue;
        lock.unlock();
        DrawingTick();
        lock.lock();
    }
}

void LevelMeter::DrawingTick() {
    std::lock_guard<std::mutex> lock(Lock);
    bool described = false;
    const QRegion changed = Read(described);
    // The figures are written by the window thread (it sets the accessible
    // description with them), at most four times a second.
    ShowDirectly(changed.subtracted(TextRect()));
    if (described)
        FiguresPending = true;
    // Nothing plays and the bar has fallen: reading stops until the window
    // thread starts it again.
    if (!Playing && Settled()) {
        std::lock_guard<std::mutex> thread(ThreadLock);
        DrawerWanted = false;
    }
}

void LevelMeter::ShowDirectly(const QRegion &region) {
    if (!Surface || BarEmpty.isNull() || region.isEmpty())
        return; // the static parts are drawn anew, and the picture with them, on the next paint
    DrawIntoPicture(region);
    Surface->put(Picture, region);
}

void LevelMeter::DrawIntoPicture(const QRegion &region) {
    // The bar and the light (all a reading changes) are copied; the rest,
    // the figures, painted.
    const QRegion parts = QRegion(BarRect()) + LightRect();
    if (!region.subtracted(parts).isEmpty()) {
        QPainter p(&Picture);
        PaintParts(p, region);
        return;
    }
    CopyParts(region);
}

void LevelMeter::CopyParts(const QRegion &region) {
    // Pixel for pixel what PaintParts paints there.
    const QRect bar = BarRect();
    const QRect light = LightRect();
    if (region.intersects(bar)) {
        const QRect lit(0, 0, Shown.rmsWidth, bar.height());
        for (const QRect &r : region & bar) {
            const QRect inBar = r.translated(-bar.topLeft());
            MeterPixels::Copy(Picture, r.topLeft(), BarEmpty, inBar);
            if (const QRect part = inBar & lit; !part.isEmpty())
                MeterPixels::Copy(Picture, part.topLeft() + bar.topLeft(), Shown.rmsHot ? BarAmber : BarGreen,
                                  part);
        }
        if (Shown.peakX >= 0) {
            const QRect line = PeakLine(Shown.peakX);
            MeterPixels::Fill(Picture, line, (Shown.peakHot ? PeakRed : PeakWhite).rgb());
            for (double db = FloorDb + 12; db < 0; db += 12) {
                const int x = bar.left() + BarPixels(db, bar.width() - 1);
                if (x >= line.left() && x <= line.right())
                    MeterPixels::Fill(Picture, QRect(x, bar.bottom() - 3, 1, 4), ScaleMark.rgb());
            }
        }
    }
    if (region.intersects(light))
        MeterPixels::Copy(Picture, light.topLeft(), Shown.lit ? LightLit : LightDark, LightDark.rect());
}

QImage LevelMeter::PictureOf(const QRegion &region, bool copyingPixels) {
    std::lock_guard<std::mutex> lock(Lock);
    if (BarEmpty.isNull())
        PaintStaticParts();
    QImage saved = Picture;
    Picture = QImage(size(), QImage::Format_RGB32);
    Picture.fill(Qt::black);
    if (copyingPixels) {
        CopyParts(region);
    } else {
        QPainter p(&Picture);
        PaintParts(p, region);
    }
    std::swap(saved, Picture);
    return saved;
}

void LevelMeter::FiguresChanged() {
    QString text;
    {
        std::lock_guard<std::mutex> lock(Lock);
        if (!FiguresPending)
            return;
        FiguresPending = false;
        ShowDirectly(TextRect());
        text = Description();
    }
    if (text != accessibleDescription())
        setAccessibleDescription(text);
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
