#include "platform/windows/Window.h"

#include "platform/screens/ScreenList.h"
#include "platform/windows/LightWindow_p.h"
#include "platform/windows/ScreenUpdateBatch.h"
#include "platform/windows/WindowLevel.h"
#include "platform/windows/WindowSystem_p.h"

#include <QCoreApplication>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <limits>

namespace platform {

namespace {

// Flags that Window owns: they follow the level and the click-through state.
constexpr Qt::WindowFlags ManagedFlags = Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput;

std::optional<bool> &fakeCompositor()
{
    static std::optional<bool> running;
    return running;
}

QRect qtGeometry(const QRectF &frame)
{
    const QRectF q = ScreenList::toQt(frame);
    return QRect(qRound(q.x()), qRound(q.y()), qRound(q.width()), qRound(q.height()));
}

// Windows waiting to be ordered front, in the order asked; those no longer waiting are
// skipped when their turn comes.
struct WaitingWindows {
    QList<QPointer<Window>> windows;
    qsizetype next = 0;
    int count = 0;
    bool scheduled = false;
};

WaitingWindows &waiting()
{
    static WaitingWindows list;
    return list;
}

// Windows shown in one turn of the event loop; their events are handled before the next.
constexpr int WindowsPerTurn = 32;

} // namespace

Window::Window(Qt::WindowFlags flags)
    : QWidget(nullptr, flags & ~ManagedFlags)
    , ignoresMouseEvents_(flags.testFlag(Qt::WindowTransparentForInput))
    , baseFlags_(flags & ~ManagedFlags)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    frame_ = ScreenList::fromQt(QRectF(geometry()));
    applyFlags();
}

Window::~Window()
{
    if (lightWindow_)
        LightWindows::instance()->destroy(lightWindow_);
    if (waitingToOrderFront_)
        --waiting().count;
    if (parent_)
        parent_->children_.removeIf([this](const Child &c) { return c.window == this; });
    for (const Child &c : std::as_const(children_))
        if (c.window)
            c.window->parent_ = nullptr;
}

void Window::setFrame(const QRectF &frame, bool display)
{
    if (light_ && frame != frame_)
        realize();
    const QPointF delta = frame.topLeft() - frame_.topLeft();
    frame_ = frame;
    setGeometry(qtGeometry(frame));
    if (!delta.isNull())
        for (Window *child : childWindows())
            child->setFrame(child->frame().translated(delta), display);
    if (display && isVisible())
        repaint();
}

void Window::setAlphaValue(double alpha)
{
    if (light_ && std::clamp(alpha, 0.0, 1.0) != alpha_)
        realize();
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    WindowSystem::current().setOpacity(this, alpha_);
    applyFlags();
}

void Window::setLevel(long level)
{
    if (light_)
        LightWindows::instance()->setStacking(lightWindow_, stackingForLevel(level_), stackingForLevel(level));
    level_ = level;
    applyFlags();
    for (Window *child : childWindows())
        child->setLevel(level);
    if (stackingForLevel(level) == WindowStacking::Raised && isVisible())
        restack();
}

void Window::setIgnoresMouseEvents(bool ignores)
{
    if (light_ && ignores != ignoresMouseEvents_)
        realize();
    ignoresMouseEvents_ = ignores;
    applyFlags();
}

bool Window::isTransparentForInput() const
{
    return ignoresMouseEvents_ || alpha_ <= 0.0;
}

void Window::setCollectionBehavior(unsigned behavior)
{
    if (light_ && behavior != collectionBehavior_)
        realize();
    collectionBehavior_ = behavior;
    // Before the native window exists the hints go out when it is shown.
    if (hasNativeWindow())
        writeCollectionBehavior(mapped_);
}

void Window::writeCollectionBehavior(bool mapped)
{
    const WId id = windowHandle()->winId();
    if (hintsWindow_ != id) {
        hintsWindow_ = id;
        sentBehavior_ = 0;
    } else if (mapped && sentBehavior_ == collectionBehavior_) {
        return;
    }
    WindowSystem::current().setCollectionBehavior(windowHandle(), collectionBehavior_, sentBehavior_, mapped);
    sentBehavior_ = collectionBehavior_;
}

void Window::setInputShape(const QList<QRectF> &rects)
{
    if (light_ && inputShape_ != rects)
        realize();
    inputShape_ = rects;
    applyInputShape();
}

void Window::clearInputShape()
{
    if (light_ && inputShape_)
        realize();
    inputShape_.reset();
    applyInputShape();
}

void Window::orderFront()
{
    if (waitingToOrderFront_) {
        waitingToOrderFront_ = false;
        --waiting().count;
    }
    realize();
    if (!isVisible())
        show();
    if (parent_)
        parent_->restack();
    else
        restack();
}

void Window::orderOut()
{
    if (waitingToOrderFront_) {
        waitingToOrderFront_ = false;
        --waiting().count;
    }
    if (lightWindow_)
        LightWindows::instance()->destroy(lightWindow_);
    light_ = false;
    hide();
}

void Window::orderFrontSoon()
{
    if (waitingToOrderFront_)
        return;
    WaitingWindows &list = waiting();
    waitingToOrderFront_ = true;
    ++list.count;
    list.windows.append(this);
    if (!list.scheduled) {
        list.scheduled = true;
        QTimer::singleShot(0, QCoreApplication::instance(), &Window::orderFrontSomeWaitingWindows);
    }
}

void Window::orderFrontWaitingWindows(qsizetype limit)
{
    WaitingWindows &list = waiting();
    {
        ScreenUpdateBatch batch;
        for (qsizetype shown = 0; shown < limit && list.next < list.windows.size();) {
            const QPointer<Window> window = list.windows.at(list.next++);
            if (window && window->waitingToOrderFront_) {
                if (!window->showLight())
                    window->orderFront();
                ++shown;
            }
        }
    }
    if (list.next == list.windows.size()) {
        list.windows.clear();
        list.next = 0;
    }
    // Qt asks for a repaint of every widget it shows on a later turn; taken now, it joins the
    // paint the windows' first exposure brings, instead of painting them all a second time.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

void Window::orderFrontSomeWaitingWindows()
{
    WaitingWindows &list = waiting();
    list.scheduled = false;
    orderFrontWaitingWindows(WindowsPerTurn);
    if (!list.windows.isEmpty()) {
        list.scheduled = true;
        QTimer::singleShot(0, QCoreApplication::instance(), &Window::orderFrontSomeWaitingWindows);
    }
}

void Window::orderFrontWaitingWindows()
{
    orderFrontWaitingWindows(std::numeric_limits<qsizetype>::max());
}

int Window::waitingWindowCount()
{
    return waiting().count;
}

void Window::realizeLightWindows()
{
    if (LightWindows *light = LightWindows::instance())
        light->realizeAll();
}

void Window::addChildWindow(Window *child, Ordering ordering)
{
    if (!child || child == this)
        return;
    realize();
    child->realize();
    if (child->parent_ && child->parent_ != this)
        child->parent_->removeChildWindow(child);
    children_.removeIf([child](const Child &c) { return c.window == child || !c.window; });
    children_.append({child, ordering});
    child->setParentWindow(this);
    child->setLevel(level_);
    if (isVisible())
        restack();
}

void Window::removeChildWindow(Window *child)
{
    if (!child || children_.removeIf([child](const Child &c) { return c.window == child; }) == 0)
        return;
    child->setParentWindow(nullptr);
}

QList<Window *> Window::childWindows() const
{
    QList<Window *> out;
    for (const Child &c : children_)
        if (c.window)
            out.append(c.window);
    return out;
}

bool Window::hasCompositor()
{
    if (fakeCompositor())
        return *fakeCompositor();
    return WindowSystem::current().hasCompositor();
}

void Window::setFakeCompositor(std::optional<bool> running)
{
    fakeCompositor() = running;
}

void Window::setParentWindow(Window *parent)
{
    parent_ = parent;
}

void Window::showEvent(QShowEvent *event)
{
    // Sent before the window is mapped: the last moment to set hints as properties, which a
    // window manager may have dropped when the window was withdrawn.
    if (!event->spontaneous() && hasNativeWindow()) {
        writeCollectionBehavior(false);
        if (inputShape_)
            applyInputShape();
        mapped_ = true;
        // However it is shown, the real window takes the light one's place.
        if (light_) {
            light_ = false;
            LightWindows::instance()->replace(lightWindow_, this);
        }
    }
    QWidget::showEvent(event);
}

void Window::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous()) {
        mapped_ = false;
        // A light window waiting for its real one to be drawn goes with it.
        if (lightWindow_)
            LightWindows::instance()->destroy(lightWindow_);
    }
    QWidget::hideEvent(event);
}

void Window::resizeEvent(QResizeEvent *event)
{
    if (geometry() != qtGeometry(frame_))
        frame_ = ScreenList::fromQt(QRectF(geometry()));
    // Shapes are kept y up, so they move in Qt's coordinates when the height changes.
    if (inputShape_)
        applyInputShape();
    QWidget::resizeEvent(event);
}

void Window::moveEvent(QMoveEvent *event)
{
    // Someone else (the window manager) moved the window.
    if (geometry() != qtGeometry(frame_))
        frame_ = ScreenList::fromQt(QRectF(geometry()));
    QWidget::moveEvent(event);
}

void Window::applyFlags()
{
    Qt::WindowFlags flags = baseFlags_;
    flags.setFlag(Qt::WindowStaysOnTopHint, stackingForLevel(level_) != WindowStacking::Normal);
    flags.setFlag(Qt::WindowTransparentForInput, isTransparentForInput());
    const Qt::WindowFlags old = windowFlags();
    if (flags == old)
        return;
    // Keeps the widget's copy in step without re-creating the window.
    overrideWindowFlags(flags);
    if (QWindow *handle = windowHandle())
        handle->setFlags(flags);
    // Qt gives a window that takes clicks again an input region of its current size, which a
    // later resize would not follow; put back the shape or the whole window.
    if (old.testFlag(Qt::WindowTransparentForInput) != flags.testFlag(Qt::WindowTransparentForInput))
        shapeSent_ = false;
    if (old.testFlag(Qt::WindowTransparentForInput) && !flags.testFlag(Qt::WindowTransparentForInput))
        applyInputShape();
}

std::optional<QList<QRect>> Window::inputShapePixels() const
{
    std::optional<QList<QRect>> pixels;
    if (inputShape_) {
        const double dpr = devicePixelRatioF();
        pixels.emplace();
        for (const QRectF &r : std::as_const(*inputShape_)) {
            const QRectF q(r.x(), height() - r.y() - r.height(), r.width(), r.height());
            pixels->append(QRectF(q.topLeft() * dpr, q.size() * dpr).toAlignedRect());
        }
    }
    return pixels;
}

void Window::applyInputShape()
{
    if (!hasNativeWindow() || isTransparentForInput())
        return;
    const std::optional<QList<QRect>> pixels = inputShapePixels();
    // The server keeps a shape until it is replaced; sending the same one again on a mapped
    // window would only make it work out the window stack again.
    const WId id = windowHandle()->winId();
    if (shapeSent_ && shapeWindow_ == id && sentShape_ == pixels)
        return;
    shapeSent_ = true;
    shapeWindow_ = id;
    sentShape_ = pixels;
    WindowSystem::current().setInputShape(windowHandle(), pixels);
}

void Window::restack()
{
    for (const Child &c : std::as_const(children_))
        if (c.window && c.ordering == Ordering::Below && c.window->isVisible())
            WindowSystem::current().raise(c.window);
    WindowSystem::current().raise(this);
    for (const Child &c : std::as_const(children_))
        if (c.window && c.ordering == Ordering::Above && c.window->isVisible())
            WindowSystem::current().raise(c.window);
}

bool Window::showLight()
{
    LightWindows *light = LightWindows::instance();
    if (!light || parent_ || !children_.isEmpty() || isVisible() || testAttribute(Qt::WA_WState_Created)
        || isTransparentForInput() || !windowTitle().isEmpty())
        return false;
    // Qt sends the pending resize and layout to a widget it shows; a picture of it needs them too.
    if (!testAttribute(Qt::WA_Resized))
        adjustSize();
    const uint32_t id = light->show(this, inputShapePixels(), collectionBehavior_, stackingForLevel(level_), alpha_);
    if (!id)
        return false;
    waitingToOrderFront_ = false;
    --waiting().count;
    lightWindow_ = id;
    light_ = true;
    return true;
}

void Window::realize()
{
    if (!light_)
        return;
    ScreenUpdateBatch batch;
    show();
}

bool Window::hasNativeWindow() const
{
    return testAttribute(Qt::WA_WState_Created) && windowHandle();
}

} // namespace platform
