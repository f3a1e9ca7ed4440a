/*
 * Asks the X server for the pointer's buttons and waits for the answer, falling back to Qt's own
 * record when the platform is not xcb or no reply comes. A value given to
 * setFakeMouseButtonsPressed goes before both until std::nullopt clears it.
 */
#include "platform/windows/PointerButtons.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace platform {

namespace {

std::optional<bool> &fakePressed()
{
    static std::optional<bool> pressed;
    return pressed;
}

} // namespace

bool anyMouseButtonPressed()
{
    if (fakePressed())
        return *fakePressed();
    if (!qGuiApp)
        return false;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 && x11->connection()) {
            xcb_connection_t *c = x11->connection();
            const xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
            if (it.rem) {
                xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, it.data->root), nullptr);
                if (reply) {
                    // Only buttons 1 to 3 count: X reports wheel steps as buttons 4 and 5, which
                    // are not a held button.
                    const bool pressed = reply->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3);
                    std::free(reply);
                    return pressed;
                }
            }
        }
    }
    return QGuiApplication::mouseButtons() != Qt::NoButton;
}

void setFakeMouseButtonsPressed(std::optional<bool> pressed)
{
    fakePressed() = pressed;
}

} // namespace platform
