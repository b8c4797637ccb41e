/*
 * Checks once, at creation, that a native X window takes QImage RGB32 pixels as they lie in
 * memory, and only then makes a graphics context for it. The test needs a depth-24 TrueColor
 * visual with masks 0xff0000/0x00ff00/0x0000ff, 32-bit pixels with 32-bit scanline padding, and
 * the machine's own byte order. put() clips each rectangle of a region to the image and sends each
 * as one Z-pixmap PutImage, then flushes once.
 */
#include "X11Surface.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The visual of a window's depth and id, from the screens of the setup.
const xcb_visualtype_t *FindVisual(const xcb_setup_t *setup, uint8_t depth, xcb_visualid_t id) {
    // Looks through every screen's depths, not only one screen's.
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
             xcb_depth_next(&depths)) {
            if (depths.data->depth != depth)
                continue;
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals))
                if (visuals.data->visual_id == id)
                    return visuals.data;
        }
    }
    return nullptr;
}

// Whether the server takes depth-deep pixels as 32 bits each, in the
// order QImage::Format_RGB32 keeps them in memory on this machine.
bool TakesRgb32(const xcb_setup_t *setup, uint8_t depth) {
    const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    // If the byte orders differ, false is returned rather than swapping bytes.
    if (setup->image_byte_order != (littleEndian ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST))
        return false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
        if (formats.data->depth == depth)
            return formats.data->bits_per_pixel == 32 && formats.data->scanline_pad == 32;
    return false;
}

} // namespace

std::unique_ptr<X11Surface> X11Surface::create(uintptr_t winId) {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    // X window ids are 32 bits, and 0 names no window.
    if (!connection || winId == 0 || winId > UINT32_MAX)
        return nullptr;
    const auto window = static_cast<xcb_window_t>(winId);
    // Two round trips, once: the window's depth and visual.
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    std::unique_ptr<X11Surface> surface;
    // A reply is null if its request failed; then no surface is made. free() of null does nothing.
    if (geometry && attributes) {
        const xcb_setup_t *setup = xcb_get_setup(connection);
        const xcb_visualtype_t *visual = FindVisual(setup, geometry->depth, attributes->visual);
        // These masks match Format_RGB32's 0xffRRGGBB words.
        if (geometry->depth == 24 && visual && visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
            visual->red_mask == 0xff0000 && visual->green_mask == 0x00ff00 && visual->blue_mask == 0x0000ff &&
            TakesRgb32(setup, geometry->depth)) {
            const xcb_gcontext_t gc = xcb_generate_id(connection);
            xcb_create_gc(connection, gc, window, 0, nullptr);
            surface.reset(new X11Surface(connection, window, gc, geometry->depth));
        }
    }
    std::free(geometry);
    std::free(attributes);
    return surface;
}

X11Surface::~X11Surface() {
    // The flush sends the free request, since nothing may follow on this connection.
    xcb_free_gc(Connection, Gc);
    xcb_flush(Connection);
}

void X11Surface::put(const QImage &image, const QRegion &region) {
    if (image.format() != QImage::Format_RGB32)
        return;
    for (const QRect &asked : region) {
        const QRect r = asked & image.rect();
        if (r.isEmpty())
            continue;
        const uint8_t *data = image.constScanLine(r.top());
        // RGB32 rows have no padding, so a full-width rectangle is contiguous from its top row and
        // is sent in place.
        if (r.width() != image.width()) {
            // A few columns: their rows copied together, rather than whole rows sent.
            Scratch.resize(static_cast<size_t>(image.width()) * static_cast<size_t>(image.height()));
            for (int y = 0; y < r.height(); ++y) {
                const auto *row = reinterpret_cast<const uint32_t *>(image.constScanLine(r.top() + y));
                // For a 10-wide rectangle at left 5, columns 5..14 of row y go to
                // Scratch[10y..10y+9].
                std::copy(row + r.left(), row + r.left() + r.width(), Scratch.data() + y * r.width());
            }
            data = reinterpret_cast<const uint8_t *>(Scratch.data());
        }
        // For example, 100 by 20 pixels gives 8000 bytes.
        const auto bytes = static_cast<uint32_t>(r.width() * r.height() * 4);
        xcb_put_image(Connection, XCB_IMAGE_FORMAT_Z_PIXMAP, Window, Gc, static_cast<uint16_t>(r.width()),
                      static_cast<uint16_t>(r.height()), static_cast<int16_t>(r.left()),
                      static_cast<int16_t>(r.top()), 0, Depth, bytes, data);
    }
    xcb_flush(Connection);
}
