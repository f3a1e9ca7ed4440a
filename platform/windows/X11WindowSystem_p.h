#pragma once

#include "platform/windows/WindowSystem_p.h"

#include <QByteArray>
#include <QHash>

#include <cstdint>

struct xcb_connection_t;

namespace platform {

// EWMH hints, input shapes and compositor detection through the xcb connection Qt uses.
class X11WindowSystem final : public WindowSystem {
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

    uint32_t atom(const QByteArray &name);
    void sendToRoot(uint32_t window, uint32_t type, const uint32_t (&data)[5]);
    uint32_t currentDesktop();
    void sendSoon();

    xcb_connection_t *connection_;
    int screenNumber_;
    uint32_t root_;
    bool hasShape_ = false;
    QHash<QByteArray, uint32_t> atoms_;
};

} // namespace platform
