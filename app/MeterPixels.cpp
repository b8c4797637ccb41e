/*
 * Writes whole pixels straight into Format_RGB32 images without a painter. Copy clips the
 * requested part against the source, then against the destination, and copies the surviving rows
 * with memcpy. Fill clips the rectangle and writes one opaque colour. Either function writes
 * nothing when an image has another format.
 */
#include "MeterPixels.h"

#include <algorithm>
#include <cstring>

namespace MeterPixels {

void Copy(QImage &to, QPoint at, const QImage &from, const QRect &part) {
    if (to.format() != QImage::Format_RGB32 || from.format() != QImage::Format_RGB32)
        return;
    // The part that exists in from, then the part of that which lands in to.
    QRect source = part & from.rect();
    // Example: part (5,5) 10x10 and at (-3,0) give shift (-8,-5). The source lands at (-3,0) 10x10
    // and is clipped to (0,0) 7x10. Moving it back gives source (8,5) 7x10, so only the columns
    // that land inside to are read.
    const QPoint shift = at - part.topLeft();
    const QRect target = source.translated(shift) & to.rect();
    if (target.isEmpty())
        return;
    source = target.translated(-shift);
    // One row of the clipped target, in bytes; each pixel is one QRgb.
    const size_t bytes = static_cast<size_t>(target.width()) * sizeof(QRgb);
    for (int y = 0; y < target.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(from.constScanLine(source.top() + y)) + source.left();
        auto *out = reinterpret_cast<QRgb *>(to.scanLine(target.top() + y)) + target.left();
        std::memcpy(out, row, bytes);
    }
}

void Fill(QImage &to, const QRect &rect, QRgb color) {
    if (to.format() != QImage::Format_RGB32)
        return;
    // With no overlap the intersection has zero height, so the loop writes nothing.
    const QRect target = rect & to.rect();
    // Format_RGB32 keeps its unused byte at 0xff.
    const QRgb pixel = color | 0xff000000u;
    for (int y = 0; y < target.height(); ++y) {
        auto *out = reinterpret_cast<QRgb *>(to.scanLine(target.top() + y)) + target.left();
        std::fill(out, out + target.width(), pixel);
    }
}

} // namespace MeterPixels
