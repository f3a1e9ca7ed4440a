#pragma once

// The application's own connection to the X server, as Qt's xcb platform opened it, with the
// number and root window of its default screen. None when the application does not run on xcb.

#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace platform {

struct X11Connection {
    xcb_connection_t *connection = nullptr;
    int screen = 0;
    uint32_t root = 0;
};

std::optional<X11Connection> applicationX11Connection();

} // namespace platform
