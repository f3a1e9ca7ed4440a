#pragma once

// The window-server side of Window: one implementation on X11 (xcb), and one that quietly does
// nothing for platforms without X11 (offscreen), chosen once from the running Qt platform.

#include <QList>
#include <QRect>

#include <optional>

class QWidget;
class QWindow;

namespace platform {

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // A window that is not mapped gets the hints as properties; a mapped one asks the window
    // manager for the bits that changed, as EWMH wants. previous: the behaviour last written
    // to this native window (0 before the first).
    virtual void setCollectionBehavior(QWindow *window, unsigned behavior, unsigned previous, bool mapped) = 0;
    // Rectangles in device pixels in Qt's window coordinates; none gives the whole window back.
    virtual void setInputShape(QWindow *window, const std::optional<QList<QRect>> &rects) = 0;
    virtual bool hasCompositor() = 0;
    virtual void setOpacity(QWidget *window, double alpha) = 0;
    virtual void raise(QWidget *window) = 0;
    // Sends whatever requests are still buffered.
    virtual void flush() = 0;

    static WindowSystem &current();
};

class NullWindowSystem final : public WindowSystem {
public:
    void setCollectionBehavior(QWindow *, unsigned, unsigned, bool) override {}
    void setInputShape(QWindow *, const std::optional<QList<QRect>> &) override {}
    bool hasCompositor() override { return false; }
    void setOpacity(QWidget *, double) override {}
    void raise(QWidget *) override {}
    void flush() override {}
};

} // namespace platform
