#pragma once

#include "platform/presentation/PresentationOptions.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>

#include <cstdint>

struct xcb_connection_t;

namespace platform {

// Watches the root window's _NET_ACTIVE_WINDOW and the active window's _NET_WM_STATE.
class X11PresentationObserver final : public PresentationObserver, public QAbstractNativeEventFilter {
public:
    // Null unless the application runs on X11.
    static std::unique_ptr<PresentationObserver> create();
    ~X11PresentationObserver() override;

    unsigned currentSystemPresentationOptions() const override { return options_; }
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    X11PresentationObserver(xcb_connection_t *connection, uint32_t root);
    uint32_t atom(const char *name) const;
    // Reads the active window and its state again; reports when the options changed.
    void update();
    ActiveWindowState readState();
    bool isOwnWindow(uint32_t window) const;

    xcb_connection_t *connection_;
    uint32_t root_;
    uint32_t netActiveWindow_ = 0;
    uint32_t netWmState_ = 0;
    uint32_t netWmStateFullscreen_ = 0;
    uint32_t netWmPid_ = 0;
    uint32_t watched_ = 0;   // the other program's window whose state changes are asked for
    unsigned options_ = 0;
};

} // namespace platform
