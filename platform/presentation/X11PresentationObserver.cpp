/*
 * Follows the active window through X11 property events and signals when the resulting
 * presentation options change. The constructor subscribes to the root window and takes a first
 * reading; after that the event filter picks out relevant property changes and calls update, which
 * reads the state again from the server. Reading also subscribes to another program's active
 * window, so that its later state changes arrive as events.
 */
#include "platform/presentation/X11PresentationObserver_p.h"
#include "platform/windows/X11Connection_p.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace platform {

namespace {

// Adds PropertyChange to what this client already asks of the window.
void askForPropertyChanges(xcb_connection_t *c, xcb_window_t window)
{
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Setting an event mask replaces this client's earlier one, so the bits already chosen on the
    // shared connection are merged in; otherwise the application would stop receiving those
    // events.
    if (xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr)) {
        mask |= attributes->your_event_mask;
        std::free(attributes);
    }
    // A window gone meanwhile gives an error nobody needs to see.
    std::free(xcb_request_check(c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &mask)));
}

} // namespace

std::unique_ptr<PresentationObserver> X11PresentationObserver::create()
{
    const std::optional<X11Connection> x11 = applicationX11Connection();
    if (!x11)
        return nullptr;
    return std::unique_ptr<PresentationObserver>(new X11PresentationObserver(x11->connection, x11->root));
}

X11PresentationObserver::X11PresentationObserver(xcb_connection_t *connection, uint32_t root)
    : connection_(connection)
    , root_(root)
{
    netActiveWindow_ = atom("_NET_ACTIVE_WINDOW");
    netWmState_ = atom("_NET_WM_STATE");
    netWmStateFullscreen_ = atom("_NET_WM_STATE_FULLSCREEN");
    netWmPid_ = atom("_NET_WM_PID");
    // Subscribing and installing the filter come before the first reading, so a change made just
    // after it still arrives as an event.
    askForPropertyChanges(connection_, root_);
    QCoreApplication::instance()->installNativeEventFilter(this);
    options_ = presentationOptionsFor(readState());
}

X11PresentationObserver::~X11PresentationObserver()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

// Creates the atom if the server does not have it yet, so a name can be compared before other
// programs use it. A failed request gives 0.
uint32_t X11PresentationObserver::atom(const char *name) const
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (!reply)
        return 0;
    const uint32_t value = reply->atom;
    std::free(reply);
    return value;
}

bool X11PresentationObserver::isOwnWindow(uint32_t window) const
{
    // handle() is tested first because winId() would create a native window for a QWindow that has
    // none. The process id below covers windows of this process that Qt does not list.
    for (QWindow *own : QGuiApplication::allWindows()) {
        if (own->handle() && uint32_t(own->winId()) == window)
            return true;
    }
    const std::vector<uint32_t> pid = readX11Property(connection_, window, netWmPid_, XCB_ATOM_CARDINAL, 256);
    return !pid.empty() && pid.front() == uint32_t(::getpid());
}

ActiveWindowState X11PresentationObserver::readState()
{
    ActiveWindowState state;
    const std::vector<uint32_t> active = readX11Property(connection_, root_, netActiveWindow_, XCB_ATOM_WINDOW, 256);
    // A missing property and a stored 0 both mean that no window is active.
    const uint32_t window = active.empty() ? 0 : active.front();
    if (window == 0)
        return state;
    state.exists = true;
    state.isOwn = isOwnWindow(window);
    // Returns before the event mask of an own window is touched. isFullScreen stays false, which
    // does not matter as own windows give 0 anyway.
    if (state.isOwn)
        return state;
    if (window != watched_) {
        // Another client's window: our own event mask on it is ours alone to set.
        askForPropertyChanges(connection_, window);
        // Remembered so that the mask is requested once while the same window stays watched, even
        // if an own window is active in between.
        watched_ = window;
    }
    for (uint32_t value : readX11Property(connection_, window, netWmState_, XCB_ATOM_ATOM, 256)) {
        if (value == netWmStateFullscreen_)
            state.isFullScreen = true;
    }
    return state;
}

void X11PresentationObserver::update()
{
    const unsigned options = presentationOptionsFor(readState());
    // Going from one ordinary window to another gives 0 both times and emits nothing.
    if (options == options_)
        return;
    options_ = options;
    Q_EMIT presentationOptionsChanged();
}

bool X11PresentationObserver::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks events sent by another client, so it is masked off before the type is
    // compared.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *e = reinterpret_cast<const xcb_property_notify_event_t *>(event);
    if ((e->window == root_ && e->atom == netActiveWindow_) || (e->window == watched_ && watched_ != 0 && e->atom == netWmState_))
        update();
    // Returning false lets Qt handle the event as well.
    return false;
}

} // namespace platform
