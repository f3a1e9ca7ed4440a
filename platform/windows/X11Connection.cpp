/*
 * Wraps the raw xcb calls for finding the application's connection and root window, reading 32-bit
 * properties, messaging the root window and setting input regions. The property read blocks until
 * its reply arrives; the two senders do not flush, so their requests can stay in xcb's buffer
 * until the caller or a later call flushes it.
 */
#include "platform/windows/X11Connection_p.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace platform {

std::optional<X11Connection> applicationX11Connection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return std::nullopt;
    xcb_connection_t *c = x11->connection();
    const int screen = x11->display() ? XDefaultScreen(x11->display()) : 0;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // With default screen 1 this steps once; running out of screens leaves it.rem at 0 and no root
    // to return.
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return std::nullopt;
    return X11Connection{c, screen, it.data->root};
}

std::vector<uint32_t> readX11Property(xcb_connection_t *c, uint32_t window, uint32_t property, uint32_t type,
                                      uint32_t maxValues)
{
    std::vector<uint32_t> values;
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, maxValues), nullptr);
    if (!reply)
        return values;
    // A property that is not set comes back with format 0, so it gives an empty list, as does one
    // of another type.
    if (reply->format == 32 && reply->type == type) {
        const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
        // The length is in bytes: 12 bytes make 3 values.
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

void sendToRootWindow(xcb_connection_t *c, uint32_t root, uint32_t window, uint32_t type, const uint32_t (&data)[5])
{
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(std::begin(data), std::end(data), event.data.data32);
    // Substructure redirect on the root is what a window manager selects, so this mask gets the
    // message to it.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
}

void setInputShapeRectangles(xcb_connection_t *c, uint32_t window, const QList<QRect> &rects)
{
    // The protocol's fields have 16 bits; clamping keeps a width of 70000 at 65535 instead of
    // wrapping to 4464.
    auto coordinate = [](int v) { return int16_t(std::clamp(v, -32768, 32767)); };
    auto length = [](int v) { return uint16_t(std::clamp(v, 0, 65535)); };
    std::vector<xcb_rectangle_t> list;
    list.reserve(size_t(rects.size()));
    for (const QRect &r : rects)
        if (!r.isEmpty())
            list.push_back({coordinate(r.x()), coordinate(r.y()), length(r.width()), length(r.height())});
    // An empty list is sent too: it leaves the window no input region, so clicks pass through all
    // of it.
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                         uint32_t(list.size()), list.data());
}

} // namespace platform
