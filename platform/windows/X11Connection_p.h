#pragma once

// The application's own connection to the X server, as Qt's xcb platform opened it, with the
// number and root window of its default screen. None when the application does not run on xcb.

#include <QList>
#include <QRect>

#include <cstdint>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace platform {

struct X11Connection {
    xcb_connection_t *connection = nullptr;
    int screen = 0;
    uint32_t root = 0;
};

std::optional<X11Connection> applicationX11Connection();

// The 32-bit values of a window property of the given type, at most maxValues of them; empty
// when it is missing or of another type. One round trip.
std::vector<uint32_t> readX11Property(xcb_connection_t *c, uint32_t window, uint32_t property, uint32_t type,
                                      uint32_t maxValues);

// EWMH values: the desktop number meaning every desktop, and the actions of a _NET_WM_STATE
// message.
constexpr uint32_t EwmhAllDesktops = 0xFFFFFFFF;
constexpr uint32_t EwmhStateRemove = 0;
constexpr uint32_t EwmhStateAdd = 1;

// Sends the window manager a client message about window (a _NET_WM_STATE or _NET_WM_DESKTOP
// request) through the root window. Not flushed.
void sendToRootWindow(xcb_connection_t *c, uint32_t root, uint32_t window, uint32_t type, const uint32_t (&data)[5]);

// Only these rectangles of window (its own pixels) take input; empty ones are left out and the
// rest clamped to what the protocol holds. Not flushed; the caller knows SHAPE is there.
void setInputShapeRectangles(xcb_connection_t *c, uint32_t window, const QList<QRect> &rects);

} // namespace platform
