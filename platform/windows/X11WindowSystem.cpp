/*
 * Carries window requests over the xcb connection Qt already holds: state and desktop hints, input
 * shapes and a compositor check, while opacity and raising go through QWidget. Hints take one of
 * two paths: a mapped window gets client messages through the root window, an unmapped one has its
 * properties written directly. Windows written directly go into a set that the native event filter
 * consults to hide the resulting notifications from Qt until the window is mapped or destroyed.
 * Atoms are interned on first use and cached, and requests wait in xcb's buffer until sendSoon()
 * or flush() sends them.
 */
#include "platform/windows/X11WindowSystem_p.h"

#include "platform/windows/ScreenUpdateBatch.h"
#include "platform/windows/WindowCollectionBehavior.h"
#include "platform/windows/X11Connection_p.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// EWMH's source indication, carried in the client messages below: 1 marks a request from an
// ordinary application.
constexpr uint32_t SourceApplication = 1;

} // namespace

X11WindowSystem *X11WindowSystem::create()
{
    const std::optional<X11Connection> x11 = applicationX11Connection();
    if (!x11)
        return nullptr;
    return new X11WindowSystem(x11->connection, x11->screen, x11->root);
}

X11WindowSystem::X11WindowSystem(xcb_connection_t *connection, int screenNumber, uint32_t root)
    : connection_(connection), screenNumber_(screenNumber), root_(root)
{
    // xcb asks the server once and caches the answer, which it also owns, so this reply must not
    // be freed, unlike the others here.
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(connection_, &xcb_shape_id);
    hasShape_ = shape && shape->present;
    netWmState_ = atom("_NET_WM_STATE");
    // Lives as long as the application; the filter is never removed.
    qGuiApp->installNativeEventFilter(this);
}

bool X11WindowSystem::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    // With no window in the set, every event passes straight on to Qt at the cost of one test.
    if (withdrawn_.isEmpty() || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks events sent by another client; masking it off lets them match the
    // same cases.
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        // True stops the event from reaching Qt. Only new values on windows in the set are held
        // back; a deleted property still gets through.
        return e->atom == netWmState_ && e->state == XCB_PROPERTY_NEW_VALUE && withdrawn_.contains(e->window);
    }
    case XCB_MAP_NOTIFY:
        // Notifications arrive in the order the server made them, so those for writes before the
        // map have already been swallowed here. From now on Qt has to see state changes, because
        // the window manager may make them.
        withdrawn_.remove(reinterpret_cast<const xcb_map_notify_event_t *>(event)->window);
        return false;
    case XCB_DESTROY_NOTIFY:
        // Window ids can be used again; a stale entry would hide the state changes of a later
        // window with the same id.
        withdrawn_.remove(reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window);
        return false;
    default:
        return false;
    }
}

uint32_t X11WindowSystem::atom(const QByteArray &name)
{
    const auto found = atoms_.constFind(name);
    if (found != atoms_.constEnd())
        return *found;
    // A round trip on the first use of a name. The 0 (only_if_exists) makes the server create an
    // unknown atom instead of answering none.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, uint16_t(name.size()), name.constData()), nullptr);
    const uint32_t a = reply ? reply->atom : uint32_t(XCB_ATOM_NONE);
    std::free(reply);
    // A failure is not cached, so the next call asks again.
    if (a != XCB_ATOM_NONE)
        atoms_.insert(name, a);
    return a;
}

void X11WindowSystem::sendToRoot(uint32_t window, uint32_t type, const uint32_t (&data)[5])
{
    sendToRootWindow(connection_, root_, window, type, data);
}

uint32_t X11WindowSystem::currentDesktop()
{
    const std::vector<uint32_t> v = readX11Property(connection_, root_, atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 1024);
    // Falls back to the first desktop, 0, when the property is missing or of another type.
    return v.empty() ? 0 : v.front();
}

void X11WindowSystem::sendSoon()
{
    // Qt flushes its own requests only now and then; ours go out now, or together at the end
    // of the open batch.
    if (ScreenUpdateBatch::depth() == 0)
        xcb_flush(connection_);
}

void X11WindowSystem::setCollectionBehavior(QWindow *window, unsigned behavior, unsigned previous, bool mapped)
{
    const xcb_window_t w = xcb_window_t(window->winId());
    const bool allDesktops = behavior & WindowCanJoinAllSpaces;
    const bool transient = behavior & WindowTransient;
    // The XOR leaves a bit set only where the old and new masks differ. A mapped window needs just
    // those differences, while an unmapped one gets the full list from the on values.
    const struct {
        uint32_t atom;
        bool on;
        bool changed;
    } states[] = {
        {atom("_NET_WM_STATE_STICKY"), allDesktops, bool((behavior ^ previous) & WindowCanJoinAllSpaces)},
        {atom("_NET_WM_STATE_SKIP_TASKBAR"), transient, bool((behavior ^ previous) & WindowTransient)},
        {atom("_NET_WM_STATE_SKIP_PAGER"), transient, bool((behavior ^ previous) & WindowTransient)},
    };
    const uint32_t netWmState = atom("_NET_WM_STATE");
    const uint32_t netWmDesktop = atom("_NET_WM_DESKTOP");

    if (mapped) {
        for (const auto &s : states)
            if (s.changed)
                sendToRoot(w, netWmState, {s.on ? EwmhStateAdd : EwmhStateRemove, s.atom, 0, SourceApplication, 0});
        // Leaving all desktops needs a real desktop number, so the window lands on the current
        // one; that round trip is made only in this case.
        if ((behavior ^ previous) & WindowCanJoinAllSpaces)
            sendToRoot(w, netWmDesktop, {allDesktops ? EwmhAllDesktops : currentDesktop(), SourceApplication, 0, 0, 0});
        sendSoon();
        return;
    }

    // Not mapped: the properties are ours to write, without reading them first. Qt adds its
    // own states (above, below) when it shows the window.
    std::vector<uint32_t> list;
    // The write below replaces the whole property, so every state that is on must be listed,
    // changed or not.
    for (const auto &s : states)
        if (s.on)
            list.push_back(s.atom);
    if (list.empty())
        xcb_delete_property(connection_, w, netWmState);
    else
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, netWmState, XCB_ATOM_ATOM, 32, uint32_t(list.size()), list.data());
    // Only a desktop this program set is taken away; one the window manager chose stays.
    if (allDesktops)
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, netWmDesktop, XCB_ATOM_CARDINAL, 32, 1, &EwmhAllDesktops);
    else if (previous & WindowCanJoinAllSpaces)
        xcb_delete_property(connection_, w, netWmDesktop);
    // Qt has yet to dispatch the notifications for the writes above, so the filter will find the
    // window in the set when they come.
    withdrawn_.insert(w);
    sendSoon();
}

void X11WindowSystem::setInputShape(QWindow *window, const std::optional<QList<QRect>> &rects)
{
    if (!hasShape_)
        return;
    const xcb_window_t w = xcb_window_t(window->winId());
    // No list and an empty list differ: without one, the mask None removes the input shape and the
    // whole window takes input again; an empty list leaves no rectangle that takes input.
    if (!rects) {
        xcb_shape_mask(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, w, 0, 0, XCB_PIXMAP_NONE);
        sendSoon();
        return;
    }
    setInputShapeRectangles(connection_, w, *rects);
    sendSoon();
}

bool X11WindowSystem::hasCompositor()
{
    // A compositing manager owns the selection named after its screen, so screen 0 asks for
    // _NET_WM_CM_S0. The owner is looked up on every call, so a compositor that starts or stops
    // later is noticed.
    const uint32_t selection = atom("_NET_WM_CM_S" + QByteArray::number(screenNumber_));
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *reply =
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection), nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

void X11WindowSystem::setOpacity(QWidget *window, double alpha)
{
    window->setWindowOpacity(alpha);
}

void X11WindowSystem::raise(QWidget *window)
{
    window->raise();
}

void X11WindowSystem::flush()
{
    xcb_flush(connection_);
}

} // namespace platform
