#pragma once

// A borderless top-level window in the program's screen space (points, origin at the bottom
// left of the primary screen, y up), with the window-server state the note windows need:
// alpha, level, click-through, collection behaviour, an input shape and child windows that
// move with it.
//
// Every change of Qt window flags goes through QWindow::setFlags on the existing handle, which
// keeps the native window; QWidget::setWindowFlags would re-create and hide it. The X11 hints
// are set through xcb when the platform is xcb and only recorded on any other platform.

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <optional>

namespace platform {

class Window : public QWidget {
    Q_OBJECT
public:
    enum class Ordering { Below, Above };

    static constexpr Qt::WindowFlags defaultFlags()
    {
        return Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint;
    }

    // A transparent window (clear background, not opaque) at alpha 1, normal level.
    explicit Window(Qt::WindowFlags flags = defaultFlags());
    ~Window() override;

    // The frame in screen space. Children move by the same offset as their parent's origin.
    QRectF frame() const { return frame_; }
    virtual void setFrame(const QRectF &frame, bool display = false);

    // 0 also lets every click through, since X11 gives clicks to invisible windows too.
    virtual void setAlphaValue(double alpha);
    virtual double alphaValue() const { return alpha_; }

    // Child windows take the level of their parent whenever the parent's level is set.
    virtual void setLevel(long level);
    long level() const { return level_; }

    void setIgnoresMouseEvents(bool ignores);
    bool ignoresMouseEvents() const { return ignoresMouseEvents_; }
    // Whether clicks pass through the whole window now (ignoring mouse events, or alpha 0).
    bool isTransparentForInput() const;

    // WindowCollectionBehavior bits.
    void setCollectionBehavior(unsigned behavior);
    unsigned collectionBehavior() const { return collectionBehavior_; }

    // Only these rectangles (window coordinates, y up, points) take clicks; the rest of the
    // window lets them through while it still draws there. None means the whole window.
    void setInputShape(const QList<QRectF> &rects);
    void clearInputShape();
    std::optional<QList<QRectF>> inputShape() const { return inputShape_; }

    // Shows the window without activating it and stacks it, with its children, above the
    // other windows of its level. A child is stacked relative to its parent.
    void orderFront();
    void orderOut();

    // Orders the window front from the event loop, after the windows asked for before it, so
    // that many windows (the tabs at start-up) come up in one pass: each made with its final
    // flags and hints, a few at a time, so that the window server's answers never pile up.
    // orderFront() meanwhile shows it at once; orderOut() or deleting it takes the request
    // back. On X11 a plain window (no parent, no children) comes up light: drawn once on the
    // server without a Qt window, which it gets the first time anything needs more of it.
    void orderFrontSoon();
    bool isWaitingToOrderFront() const { return waitingToOrderFront_; }
    // Orders front every window still waiting, in order.
    static void orderFrontWaitingWindows();
    static int waitingWindowCount();
    // Every window drawn light shows its real Qt window, so that what works on Qt's windows
    // (hiding all of them) reaches it too.
    static void realizeLightWindows();

    void addChildWindow(Window *child, Ordering ordering);
    void removeChildWindow(Window *child);
    Window *parentWindow() const { return parent_; }
    QList<Window *> childWindows() const;

    // Whether a compositing manager runs, without which alpha and translucency have no effect
    // and callers fall back to flat windows. Tests can fix the answer.
    static bool hasCompositor();
    static void setFakeCompositor(std::optional<bool> running);

protected:
    // Called when the window becomes a child of parent, or stops being one (nullptr).
    virtual void setParentWindow(Window *parent);

    // A window drawn light shows its real Qt window now, in the same place; subclasses call it
    // before their look changes. Nothing for any other window.
    void realize();

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    friend class LightWindows;

    struct Child {
        QPointer<Window> window;
        Ordering ordering;
    };

    void applyFlags();
    void applyInputShape();
    void writeCollectionBehavior(bool mapped);
    void restack();
    bool hasNativeWindow() const;
    std::optional<QList<QRect>> inputShapePixels() const;
    bool showLight();
    static void orderFrontSomeWaitingWindows();
    static void orderFrontWaitingWindows(qsizetype limit);

    QRectF frame_;
    double alpha_ = 1.0;
    long level_ = 0;
    bool ignoresMouseEvents_ = false;
    unsigned collectionBehavior_ = 0;
    std::optional<QList<QRectF>> inputShape_;
    // What was last sent for the native window of that id, so that nothing is sent twice.
    bool shapeSent_ = false;
    WId shapeWindow_ = 0;
    std::optional<QList<QRect>> sentShape_;
    WId hintsWindow_ = 0;
    unsigned sentBehavior_ = 0;
    bool mapped_ = false;
    bool waitingToOrderFront_ = false;
    bool settingFrame_ = false;
    // The light X window while there is one; light_ until the real window is shown.
    uint32_t lightWindow_ = 0;
    bool light_ = false;
    Qt::WindowFlags baseFlags_;
    QPointer<Window> parent_;
    QList<Child> children_;
};

} // namespace platform
