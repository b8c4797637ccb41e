// Rows of an image put straight into a native X window, past Qt's backing
// store: for a widget that changes many times a second (the level meter),
// where a repaint through Qt costs a pass of the window thread's event loop,
// a paint and a flush each time, this is one request on the X connection and
// can be sent from a thread of its own (libxcb serialises its callers).
//
// Made only where it can work: the xcb platform, a window whose depth the
// image's 32-bit RGB pixels suit (depth 24, 32 bits a pixel, least
// significant byte first); otherwise create() gives nothing and the widget
// paints through Qt as any other.
#pragma once

#include <QImage>
#include <QRegion>

#include <cstdint>
#include <memory>
#include <vector>

struct xcb_connection_t;

class X11Surface {
public:
    // For the native window winId (a widget's winId()); nullptr where the
    // window system or the window's pixel format does not allow it.
    static std::unique_ptr<X11Surface> create(uintptr_t winId);
    ~X11Surface();
    X11Surface(const X11Surface &) = delete;
    X11Surface &operator=(const X11Surface &) = delete;

    // Puts the parts of image (QImage::Format_RGB32, the window's size) that
    // region covers into the window at the same place, one request a
    // rectangle, and sends them at once. Any thread, one at a time.
    void put(const QImage &image, const QRegion &region);

private:
    X11Surface(xcb_connection_t *connection, uint32_t window, uint32_t gc, uint8_t depth)
        : Connection(connection), Window(window), Gc(gc), Depth(depth) {}
    xcb_connection_t *Connection;
    uint32_t Window;
    uint32_t Gc;
    uint8_t Depth;
    // The rows of a rectangle narrower than the image, side by side.
    std::vector<uint32_t> Scratch;
};
