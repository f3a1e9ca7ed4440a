#pragma once

#include "platform/windows/WindowSystem_p.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QHash>
#include <QSet>

#include <cstdint>

struct xcb_connection_t;

namespace platform {

// EWMH hints, input shapes and compositor detection through the xcb connection Qt uses.
//
// Qt reads _NET_WM_STATE back from the server on every change of it (a round trip each), to
// follow the window manager minimising or maximising a window. While a window is withdrawn
// only this program writes that property, so until the window is mapped those changes are
// kept from Qt.
class X11WindowSystem final : public WindowSystem, private QAbstractNativeEventFilter {
public:
    // Null when the application does not run on xcb.
    static X11WindowSystem *create();

    void setCollectionBehavior(QWindow *window, unsigned behavior, unsigned previous, bool mapped) override;
    void setInputShape(QWindow *window, const std::optional<QList<QRect>> &rects) override;
    bool hasCompositor() override;
    void setOpacity(QWidget *window, double alpha) override;
    void raise(QWidget *window) override;
    void flush() override;

private:
    X11WindowSystem(xcb_connection_t *connection, int screenNumber, uint32_t root);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    uint32_t atom(const QByteArray &name);
    void sendToRoot(uint32_t window, uint32_t type, const uint32_t (&data)[5]);
    uint32_t currentDesktop();
    void sendSoon();

    xcb_connection_t *connection_;
    int screenNumber_;
    uint32_t root_;
    bool hasShape_ = false;
    QHash<QByteArray, uint32_t> atoms_;
    uint32_t netWmState_ = 0;
    // Windows whose state was written while withdrawn, until they are mapped.
    QSet<uint32_t> withdrawn_;
};

} // namespace platform
