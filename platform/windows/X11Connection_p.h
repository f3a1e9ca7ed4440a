#pragma once

// The application's own connection to the X server, as Qt's xcb platform opened it, with the
// number and root window of its default screen. None when the application does not run on xcb.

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

} // namespace platform
