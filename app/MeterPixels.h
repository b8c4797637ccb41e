// Whole pixels written straight into a 32-bit RGB image (QImage::Format_RGB32
// at one device pixel a point): a copy of part of another such image and a
// fill with one colour, the pixels QPainter's drawImage and fillRect give
// there, without a painter. For the level meter's own thread, where setting
// up a painter for a few small rectangles cost more than the drawing.
//
// Parts outside either image are left out.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

namespace MeterPixels {

// Copies part of from (in from's coordinates) to at in to.
void Copy(QImage &to, QPoint at, const QImage &from, const QRect &part);

// Fills rect of to with color.
void Fill(QImage &to, const QRect &rect, QRgb color);

} // namespace MeterPixels
