/*
 * Shows a widget as a bare X window whose background is a picture of it, until the real Qt window
 * takes over. show() draws, creates and maps the window and records an Entry under its id;
 * nativeEventFilter() finds events by that id, queues pointer events and asks the Window to
 * realize itself. From replace() on, queued and later pointer events go to the real window, and
 * its exposure or a timeout ends in destroy(). windows_, byOrder_ and replacing_ must stay in
 * step, and the deferred steps look the id up again because the window may have gone meanwhile.
 */
#include "platform/windows/LightWindow_p.h"

#include "platform/windows/Window.h"
#include "platform/windows/WindowCollectionBehavior.h"
#include "platform/windows/X11Connection_p.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// How long a light window may wait for its real window to be drawn before it goes anyway.
constexpr int ReplaceTimeoutMs = 2000;
// Buttons whose presses and releases the server reports, one bit each.
constexpr uint32_t AllButtonsMask = XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 | XCB_BUTTON_MASK_4
                                    | XCB_BUTTON_MASK_5;

// A name passed to atom() must stand in this list; for one that does not, atom() gives
// XCB_ATOM_NONE and the property or message concerned would not work.
constexpr const char *AtomNames[] = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_CLASS", "WM_NAME", "WM_CLIENT_MACHINE",
    "WM_CLIENT_LEADER", "WM_HINTS", "WM_TRANSIENT_FOR", "_NET_WM_NAME", "_NET_WM_ICON_NAME",
    "_NET_WM_PID", "_NET_WM_USER_TIME", "_NET_WM_WINDOW_TYPE", "_MOTIF_WM_HINTS", "_XEMBED_INFO", "XdndAware",
    "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STAYS_ON_TOP", "_NET_WM_STATE_STICKY",
    "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_DESKTOP", "_NET_WM_WINDOW_OPACITY",
    "UTF8_STRING", "XdndEnter", "XdndPosition",
};

// What Qt writes on a window of these flags when it creates it, taken once from a window Qt
// makes and never shows.
constexpr const char *CopiedProperties[] = {
    "WM_CLASS", "WM_NAME", "_NET_WM_NAME", "WM_CLIENT_MACHINE", "WM_CLIENT_LEADER", "WM_HINTS",
    "_NET_WM_WINDOW_TYPE", "_MOTIF_WM_HINTS", "_XEMBED_INFO", "XdndAware",
};

// These three event types share one memory layout, which is why the filter and forward() may read
// them all as a button press.
bool isPointerEvent(uint8_t type)
{
    return type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE || type == XCB_MOTION_NOTIFY;
}

} // namespace

// What one combination of flags and translucency needs for its light windows. It is filled by
// reference() and kept in references_, so that Qt's own window has to be made and read only once
// per combination.
struct LightWindows::Reference {
    Qt::WindowFlags flags;
    bool translucent = false;
    // Zero marks a combination that light windows cannot serve; show() then returns 0.
    uint32_t visual = 0;
    uint8_t depth = 0;
    uint32_t colormap = 0;
    // Taken from the WM_CLIENT_LEADER property; zero when the window had none, and then no
    // WM_TRANSIENT_FOR is written.
    uint32_t leader = 0;
    // Made by pixmapFor() with the first picture, since a graphics context needs a drawable of the
    // right depth to be created for.
    uint32_t gc = 0;
    struct Property {
        uint32_t name;
        uint32_t type;
        // Bits per item: 8, 16 or 32. The data is held in bytes, so the item count has to be
        // worked out when it is written back.
        uint8_t format;
        QByteArray data;
    };
    QList<Property> properties;
};

LightWindows *LightWindows::instance()
{
    // The initializer runs once, so a null answer is as lasting as an object: a later change of
    // the environment variable has no effect.
    static LightWindows *const windows = []() -> LightWindows * {
        if (qEnvironmentVariableIsSet("SKERRIT_LIGHT_WINDOWS") && qEnvironmentVariableIntValue("SKERRIT_LIGHT_WINDOWS") == 0)
            return nullptr;
        const std::optional<X11Connection> x11 = applicationX11Connection();
        if (!x11)
            return nullptr;
        // Little-endian 32-bit pixels, as QImage holds them.
        const xcb_setup_t *setup = xcb_get_setup(x11->connection);
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
            return nullptr;
        return new LightWindows(x11->connection, x11->root);
    }();
    return windows;
}

LightWindows::LightWindows(xcb_connection_t *connection, uint32_t root)
    : connection_(connection), root_(root)
{
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(connection_, &xcb_shape_id);
    hasShape_ = shape && shape->present;
    // All requests go out before the first reply is read, so the whole list costs about one wait
    // for the server instead of one wait per name.
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const char *name : AtomNames)
        cookies.push_back(xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name));
    for (size_t i = 0; i < cookies.size(); ++i) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection_, cookies[i], nullptr);
        atoms_.insert(AtomNames[i], reply ? reply->atom : uint32_t(XCB_ATOM_NONE));
        std::free(reply);
    }
    qGuiApp->installNativeEventFilter(this);
}

LightWindows::~LightWindows()
{
    qDeleteAll(references_);
}

// Works from a copy of the list, because realizing a window may change windows_ during the loop.
// The weak pointers are tested again in case a window was deleted by an earlier step.
void LightWindows::realizeAll()
{
    QList<QPointer<Window>> windows;
    for (const Entry &entry : std::as_const(windows_))
        if (entry.window && !entry.real)
            windows.append(entry.window);
    for (const QPointer<Window> &window : std::as_const(windows))
        if (window)
            window->realize();
}

uint32_t LightWindows::atom(const char *name) const
{
    return atoms_.value(name, XCB_ATOM_NONE);
}

// Looks for a stored combination and otherwise has Qt create a hidden window and reads its visual,
// depth and properties back. The result is stored even when it turns out unusable, so a failure is
// not probed again. The list holds pointers, so a returned Reference stays put when more are
// added.
const LightWindows::Reference *LightWindows::reference(Qt::WindowFlags flags, bool translucent)
{
    for (const Reference *r : std::as_const(references_))
        if (r->flags == flags && r->translucent == translucent)
            return r;
    auto *r = new Reference;
    r->flags = flags;
    r->translucent = translucent;
    references_.append(r);

    QWindow window;
    window.setFlags(flags);
    if (translucent) {
        QSurfaceFormat format = window.format();
        format.setAlphaBufferSize(8);
        window.setFormat(format);
    }
    window.create();
    const auto id = xcb_window_t(window.winId());
    const xcb_get_window_attributes_cookie_t attributes = xcb_get_window_attributes(connection_, id);
    const xcb_get_geometry_cookie_t geometry = xcb_get_geometry(connection_, id);
    std::vector<xcb_get_property_cookie_t> cookies;
    // The length limit counts units of four bytes, so up to 4096 bytes of each property are read.
    // As with the atoms, the requests are sent together and the replies collected below.
    for (const char *name : CopiedProperties)
        cookies.push_back(xcb_get_property(connection_, 0, id, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024));
    if (xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(connection_, attributes, nullptr)) {
        r->visual = a->visual;
        std::free(a);
    }
    if (xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(connection_, geometry, nullptr)) {
        r->depth = g->depth;
        std::free(g);
    }
    for (size_t i = 0; i < cookies.size(); ++i) {
        xcb_get_property_reply_t *p = xcb_get_property_reply(connection_, cookies[i], nullptr);
        // A type of none means that the window does not have the property; it is left out rather
        // than copied as empty.
        if (p && p->type != XCB_ATOM_NONE) {
            const int length = xcb_get_property_value_length(p);
            const QByteArray data(static_cast<const char *>(xcb_get_property_value(p)), length);
            r->properties.append({atom(CopiedProperties[i]), p->type, p->format, data});
            if (atom(CopiedProperties[i]) == atom("WM_CLIENT_LEADER") && length == 4)
                std::memcpy(&r->leader, data.constData(), 4);
        }
        std::free(p);
    }
    // Only the pixel layouts QImage has: 32 bits a pixel.
    bool fourBytes = false;
    // Depth alone does not tell how pixels are stored: depth 24 may be packed in three bytes. The
    // server's format list gives the real size for this depth.
    for (auto f = xcb_setup_pixmap_formats_iterator(xcb_get_setup(connection_)); f.rem; xcb_format_next(&f))
        if (f.data->depth == r->depth)
            fourBytes = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    // A window whose visual differs from its parent's needs a colormap made for that visual, or
    // the server refuses to create it.
    if (r->visual && (r->depth == 24 || r->depth == 32) && fourBytes) {
        r->colormap = xcb_generate_id(connection_);
        xcb_create_colormap(connection_, XCB_COLORMAP_ALLOC_NONE, r->colormap, root_, r->visual);
    } else {
        r->visual = 0;
    }
    return r;
}

// Returns 0 before any window or picture is made if the widget cannot be shown this way. Otherwise
// the order matters: the properties and the stacking place are set before mapping, because a
// window manager reads them when the window is mapped.
uint32_t LightWindows::show(Window *window, const std::optional<QList<QRect>> &inputShape, unsigned collectionBehavior,
                            WindowStacking stacking, double alpha)
{
    // Staying on top is expressed through the stacking argument and _NET_WM_STATE below, so
    // windows that differ only in this flag can use the same Reference.
    const Qt::WindowFlags flags = window->windowFlags() & ~Qt::WindowStaysOnTopHint;
    const Reference *r = reference(flags, window->testAttribute(Qt::WA_TranslucentBackground));
    const QRect g = window->geometry();
    // The picture has one pixel per unit of geometry, which is right only at a ratio of 1. At a
    // ratio of 2, a widget of 100 by 50 would need 200 by 100 pixels.
    if (!r->visual || g.isEmpty() || g.width() > 4096 || g.height() > 4096 || window->devicePixelRatioF() != 1.0)
        return 0;

    QImage image(g.size(), r->depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // A new QImage holds undefined bytes. They must be cleared before drawing, also because
    // pixmapFor() hashes and compares the whole picture.
    image.fill(Qt::transparent);
    window->render(&image, QPoint(), QRegion(),
                   r->translucent ? QWidget::DrawChildren : QWidget::DrawWindowBackground | QWidget::DrawChildren);

    // The picture becomes the window's background, which the server draws by itself whenever
    // a part of the window is exposed.
    bool shared = false;
    const uint32_t pixmap = pixmapFor(image, r, &shared);

    const uint32_t id = xcb_generate_id(connection_);
    // The values must follow the order of the mask bits from low to high. Border pixel and
    // colormap are given explicitly because the defaults are taken from the parent, which fails
    // when the depth or visual differs.
    const uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_SAVE_UNDER
                          | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
    const uint32_t values[] = {
        pixmap,
        0,
        XCB_GRAVITY_NORTH_WEST,
        1,
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_MOTION
            | XCB_EVENT_MASK_ENTER_WINDOW,
        r->colormap,
    };
    xcb_create_window(connection_, r->depth, id, root_, int16_t(g.x()), int16_t(g.y()), uint16_t(g.width()),
                      uint16_t(g.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, r->visual, mask, values);
    // The server keeps a pixmap alive while a window uses it as background, so only the id is
    // given up here. A shared one stays in pixmaps_ and is freed by the release timer.
    if (!shared)
        xcb_free_pixmap(connection_, pixmap);

    // The server wants a count of items, not bytes: 20 bytes of format 32 are 20 / (32 / 8) = 5
    // items.
    for (const Reference::Property &p : r->properties)
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, p.name, p.type, p.format,
                            uint32_t(p.data.size() / (p.format / 8)), p.data.constData());
    auto set32 = [&](const char *name, uint32_t type, const std::vector<uint32_t> &data) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, atom(name), type, 32, uint32_t(data.size()), data.data());
    };
    set32("_NET_WM_PID", XCB_ATOM_CARDINAL, {uint32_t(QCoreApplication::applicationPid())});
    set32("WM_PROTOCOLS", XCB_ATOM_ATOM, {atom("WM_DELETE_WINDOW"), atom("WM_TAKE_FOCUS"), atom("_NET_WM_PING")});
    if (r->leader)
        set32("WM_TRANSIENT_FOR", XCB_ATOM_WINDOW, {r->leader});
    // Shown without activating.
    set32("_NET_WM_USER_TIME", XCB_ATOM_CARDINAL, {0});
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_ICON_NAME"), atom("UTF8_STRING"), 8, 0, "");
    // User-specified position and size, static gravity.
    std::vector<uint32_t> sizeHints(18, 0);
    // The three flags add up to 515. The structure has 18 values of 32 bits; the gravity is the
    // last, and the fields not set here stay zero because their flags are not given.
    sizeHints[0] = 1 | 2 | 512;
    sizeHints[1] = uint32_t(g.x());
    sizeHints[2] = uint32_t(g.y());
    sizeHints[3] = uint32_t(g.width());
    sizeHints[4] = uint32_t(g.height());
    sizeHints[17] = XCB_GRAVITY_STATIC;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        uint32_t(sizeHints.size()), sizeHints.data());

    // Before mapping, the client writes the state property itself. Once the window is mapped,
    // changes have to be requested by a message to the root window, as setStacking() does.
    std::vector<uint32_t> states;
    if (collectionBehavior & WindowCanJoinAllSpaces)
        states.push_back(atom("_NET_WM_STATE_STICKY"));
    if (collectionBehavior & WindowTransient) {
        states.push_back(atom("_NET_WM_STATE_SKIP_TASKBAR"));
        states.push_back(atom("_NET_WM_STATE_SKIP_PAGER"));
    }
    if (stacking != WindowStacking::Normal) {
        states.push_back(atom("_NET_WM_STATE_ABOVE"));
        states.push_back(atom("_NET_WM_STATE_STAYS_ON_TOP"));
    }
    if (!states.empty())
        set32("_NET_WM_STATE", XCB_ATOM_ATOM, states);
    if (collectionBehavior & WindowCanJoinAllSpaces)
        set32("_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, {EwmhAllDesktops});
    // The full 32-bit range stands for 0 to 1: an alpha of 0.5 gives 2147483647.5, rounded to
    // 2147483648. An opaque window needs no property.
    if (alpha < 1.0)
        set32("_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL, {uint32_t(std::llround(alpha * double(0xFFFFFFFFu)))});

    // Without a value the input shape is left alone, and the whole window takes the pointer.
    if (inputShape && hasShape_)
        setInputShapeRectangles(connection_, id, *inputShape);
    // Each tab goes right under the one shown before it. A window mapped on top makes the
    // server clip again every window below it that it overlaps, a cost that grows with every
    // tab already there; under the others nothing is left to clip. Tabs on the same spot show
    // the first of them on top. Under a window manager the request is its to grant; when the
    // two are no siblings there it fails and is dropped quietly.
    if (!byOrder_.empty()) {
        const uint32_t below[] = {byOrder_.rbegin()->second, XCB_STACK_MODE_BELOW};
        // The error of a checked request is held for whoever asks for the reply instead of
        // arriving as an event, so discarding the reply drops it before Qt's event handling sees
        // it.
        xcb_discard_reply(connection_, xcb_configure_window_checked(connection_, id,
                                                                    XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, below)
                                           .sequence);
    }
    xcb_map_window(connection_, id);
    const quint64 order = ++shown_;
    // From here the event filter recognizes the id. The order is stored in the entry as well, so
    // that destroy() can find the matching element of byOrder_.
    windows_.insert(id, Entry{window, 0, false, false, 0, order, {}});
    byOrder_.emplace(order, id);
    return id;
}

uint32_t LightWindows::pixmapFor(const QImage &image, const Reference *r, bool *shared)
{
    // Tabs of one character, colour and edge look the same: their picture goes to the server
    // once and their windows share it. Kept while tabs keep coming, then let go of.
    const size_t key = qHashBits(image.constBits(), size_t(image.sizeInBytes()), size_t(r->depth));
    // Different pictures can have the same hash, so all entries under the key are tried and the
    // full comparison decides.
    for (auto it = pixmaps_.constFind(key); it != pixmaps_.cend() && it.key() == key; ++it) {
        if (it->depth == r->depth && it->image == image) {
            *shared = true;
            releasePixmapsLater();
            return it->pixmap;
        }
    }

    ++picturesSent_;
    const uint32_t pixmap = xcb_generate_id(connection_);
    xcb_create_pixmap(connection_, r->depth, pixmap, root_, uint16_t(image.width()), uint16_t(image.height()));
    if (!r->gc) {
        const_cast<Reference *>(r)->gc = xcb_generate_id(connection_);
        xcb_create_gc(connection_, r->gc, pixmap, 0, nullptr);
    }
    // The server states its limit in units of four bytes, and 64 bytes are left for the request's
    // own header. With a limit of 65535 units that makes 262076 bytes; a row 4096 pixels wide
    // takes 16384, so 15 rows fit and a picture 100 rows high goes in 7 requests.
    const uint32_t maxBytes = xcb_get_maximum_request_length(connection_) * 4 - 64;
    const int rowsPerRequest = std::max(1, int(maxBytes / uint32_t(image.bytesPerLine())));
    for (int y = 0; y < image.height(); y += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, image.height() - y);
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, r->gc, uint16_t(image.width()), uint16_t(rows), 0,
                      int16_t(y), 0, r->depth, uint32_t(rows * image.bytesPerLine()), image.constScanLine(y));
    }
    *shared = pixmaps_.size() < MaxSharedPixmaps;
    // With 64 pictures already held, a new one is not stored and shared stays false, which leaves
    // it to the caller to free the pixmap.
    if (*shared) {
        pixmaps_.insert(key, SharedPixmap{image, r->depth, pixmap});
        releasePixmapsLater();
    }
    return pixmap;
}

void LightWindows::releasePixmapsLater()
{
    if (!releaseTimer_) {
        releaseTimer_ = new QTimer(this);
        releaseTimer_->setSingleShot(true);
        releaseTimer_->setInterval(ReleasePixmapsMs);
        connect(releaseTimer_, &QTimer::timeout, this, [this] {
            // The windows keep what they show; only the names go.
            for (const SharedPixmap &shared : std::as_const(pixmaps_))
                xcb_free_pixmap(connection_, shared.pixmap);
            pixmaps_.clear();
            flushSoon();
        });
    }
    // Starting a running timer begins its interval again, so the pictures are released 2000 ms
    // after the last one was stored or reused.
    releaseTimer_->start();
}

// The state message is sent only when Normal is entered or left, as all other levels use the same
// two states. Normal to Raised adds them and then raises the window; Raised to Normal only removes
// them.
void LightWindows::setStacking(uint32_t light, WindowStacking from, WindowStacking to)
{
    if ((from == WindowStacking::Normal) != (to == WindowStacking::Normal))
        sendToRootWindow(connection_, root_, light, atom("_NET_WM_STATE"),
                         {to == WindowStacking::Normal ? EwmhStateRemove : EwmhStateAdd, atom("_NET_WM_STATE_ABOVE"),
                          atom("_NET_WM_STATE_STAYS_ON_TOP"), 0, 0});
    if (to == WindowStacking::Raised) {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection_, light, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    flushSoon();
}

// Expects the native handle of the real window to exist, and does nothing without it or when the
// light window has already gone. Setting entry.real first makes the filter forward new pointer
// events directly; the queued ones are sent on here in the order they came.
void LightWindows::replace(uint32_t light, Window *window)
{
    const auto found = windows_.find(light);
    if (found == windows_.end() || !window->windowHandle())
        return;
    Entry &entry = *found;
    entry.real = uint32_t(window->windowHandle()->winId());
    entry.promoting = false;
    replacing_.insert(entry.real, light);
    // Right above the light window. Under a window manager that frames its windows the two are
    // no siblings; the request then fails and is dropped quietly.
    const uint32_t values[] = {light, XCB_STACK_MODE_ABOVE};
    xcb_discard_reply(connection_, xcb_configure_window_checked(connection_, entry.real,
                                                                XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values)
                                       .sequence);
    const std::vector<QByteArray> pending = std::move(entry.pending);
    for (const QByteArray &event : pending)
        forward(entry, event);
    window->windowHandle()->installEventFilter(this);
    // Covers a real window whose exposure never reaches the filter, for example because it came
    // before the filter was installed.
    QTimer::singleShot(ReplaceTimeoutMs, this, [this, light] { retireAtTimeout(light); });
    flushSoon();
}

// Can be called repeatedly: an unknown id is ignored. Our own records are cleared first, so that
// neither the Window nor a later show() uses the id of a window that no longer exists.
void LightWindows::destroy(uint32_t light)
{
    const auto found = windows_.find(light);
    if (found == windows_.end())
        return;
    if (found->real) {
        replacing_.remove(found->real);
        if (found->window && found->window->windowHandle())
            found->window->windowHandle()->removeEventFilter(this);
    }
    if (found->window)
        found->window->lightWindow_ = 0;
    // Must come before the entry is erased, since the key is read from it. A stale element would
    // also be taken as the sibling for the next window shown.
    byOrder_.erase(found->order);
    windows_.erase(found);
    // After the application has gone, so has the connection and every window on it.
    if (!qGuiApp)
        return;
    xcb_discard_reply(connection_, xcb_destroy_window_checked(connection_, light).sequence);
    flushSoon();
}

void LightWindows::forward(const Entry &entry, const QByteArray &bytes)
{
    // Field for field the same for presses, releases and motion.
    xcb_button_press_event_t event;
    std::memcpy(&event, bytes.constData(), sizeof event);
    // With the real id in place, the filter does not find the event in windows_ when it comes back
    // from the server, and lets it through to Qt.
    event.event = entry.real;
    event.child = XCB_WINDOW_NONE;
    // The real window may have moved since (a drag moves it): its own position of the pointer.
    if (entry.window) {
        // With the pointer at 530, 210 on the root window and the real window at 500, 200, the
        // event gets the position 30, 10.
        const QPoint origin = entry.window->geometry().topLeft();
        event.event_x = int16_t(event.root_x - origin.x());
        event.event_y = int16_t(event.root_y - origin.y());
    }
    // No mask: the event goes to the client that made the window, this one.
    xcb_discard_reply(connection_, xcb_send_event_checked(connection_, 0, entry.real, 0,
                                                          reinterpret_cast<const char *>(&event))
                                       .sequence);
}

// The id must be in windows_, since the subscript would otherwise add an empty entry. The
// promoting flag keeps a burst of events from scheduling the change more than once.
void LightWindows::promoteSoon(uint32_t light)
{
    Entry &entry = windows_[light];
    if (entry.promoting || entry.real)
        return;
    entry.promoting = true;
    // Not from inside Qt's event handling: the real window is made on the next turn.
    QTimer::singleShot(0, this, [this, light] {
        const auto found = windows_.find(light);
        if (found == windows_.end() || found->real)
            return;
        // The widget was deleted while its light window was still up, so there is nothing to put
        // in its place.
        if (!found->window) {
            destroy(light);
            return;
        }
        found->window->realize();
    });
}

void LightWindows::destroyWhenDrawn(uint32_t light)
{
    // Qt draws an exposed window as it handles the exposure; the light window goes after.
    QTimer::singleShot(0, this, [this, light] {
        const auto found = windows_.find(light);
        if (found == windows_.end() || !found->window || !found->window->windowHandle())
            return;
        // Qt also sends an expose event when a window stops being exposed. The light window then
        // stays until a later exposure or the timeout.
        if (found->window->windowHandle()->isExposed())
            retire(light);
    });
}

void LightWindows::retire(uint32_t light)
{
    const auto found = windows_.find(light);
    if (found == windows_.end())
        return;
    if (found->buttons == 0) {
        destroy(light);
        return;
    }
    // Held, it keeps the pointer's events for the real window, but shows nothing: the real
    // window may move away from it.
    found->retiring = true;
    // An empty bounding shape hides the window but leaves it mapped, and unmapping would end the
    // server's pointer grab. Without the shape extension it is moved far off the screen to the
    // same effect.
    if (hasShape_) {
        xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, light, 0,
                             0, 0, nullptr);
    } else {
        const int32_t away[] = {-32000, -32000};
        xcb_configure_window(connection_, light, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, away);
    }
    flushSoon();
}

// Does not wait for the real window to be drawn; only a button that is really down puts the end
// off, by another 2000 ms each time.
void LightWindows::retireAtTimeout(uint32_t light)
{
    const auto found = windows_.find(light);
    if (found == windows_.end())
        return;
    if (found->buttons != 0) {
        // A release that never came (another client took the pointer meanwhile): the server
        // says whether a button is still down.
        xcb_query_pointer_reply_t *pointer =
            xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
        // The mask also carries modifier keys, hence the filter for buttons. A failed query counts
        // as nothing held, so the window is not kept for ever.
        const bool held = pointer && (pointer->mask & AllButtonsMask);
        std::free(pointer);
        if (held) {
            QTimer::singleShot(ReplaceTimeoutMs, this, [this, light] { retireAtTimeout(light); });
            return;
        }
    }
    destroy(light);
}

// Runs before Qt handles the exposure, so it only schedules the check and passes the event on. An
// id not in replacing_ gives 0 and is ignored.
bool LightWindows::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose) {
        if (auto *handle = qobject_cast<QWindow *>(watched)) {
            const uint32_t light = replacing_.value(uint32_t(handle->winId()));
            if (light)
                destroyWhenDrawn(light);
        }
    }
    return QObject::eventFilter(watched, event);
}

// Returning true keeps an event from Qt, which knows no window with a light window's id. Events
// for other windows pass through untouched.
bool LightWindows::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (windows_.isEmpty() || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events sent by a client with SendEvent; without it they are treated like
    // those from the server.
    const uint8_t type = event->response_type & 0x7f;
    uint32_t light = 0;
    if (isPointerEvent(type))
        light = reinterpret_cast<const xcb_button_press_event_t *>(event)->event;
    else if (type == XCB_ENTER_NOTIFY)
        light = reinterpret_cast<const xcb_enter_notify_event_t *>(event)->event;
    else if (type == XCB_CLIENT_MESSAGE)
        light = reinterpret_cast<const xcb_client_message_event_t *>(event)->window;
    else
        return false;
    const auto found = windows_.find(light);
    if (found == windows_.end())
        return false;

    if (type == XCB_CLIENT_MESSAGE) {
        const auto *m = reinterpret_cast<const xcb_client_message_event_t *>(event);
        if (m->type == atom("WM_PROTOCOLS") && m->data.data32[0] == atom("_NET_WM_PING")) {
            // The window manager takes a returned ping as a sign of life. The answer is the same
            // message with the root window put in, sent to the root.
            xcb_client_message_event_t reply = *m;
            reply.response_type = XCB_CLIENT_MESSAGE;
            reply.window = root_;
            xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char *>(&reply));
            flushSoon();
        } else if (m->type == atom("XdndEnter") || m->type == atom("XdndPosition")) {
            // Something is dragged over the window: the real one takes the drop, once the
            // dragging program finds it under the pointer instead of this one.
            if (found->real)
                destroy(light);
            else
                promoteSoon(light);
        }
        return true;
    }
    if (isPointerEvent(type)) {
        const QByteArray bytes(reinterpret_cast<const char *>(event), sizeof(xcb_button_press_event_t));
        const uint8_t button = reinterpret_cast<const xcb_button_press_event_t *>(event)->detail;
        // Button 3 gives the first button's bit shifted by 2, which is XCB_BUTTON_MASK_3. Other
        // buttons give 0 and so never delay the removal. Motion events carry no button here, but
        // they do not use the bit.
        const uint32_t bit = button >= 1 && button <= 5 ? uint32_t(XCB_BUTTON_MASK_1) << (button - 1) : 0;
        if (type == XCB_BUTTON_PRESS)
            found->buttons |= bit;
        else if (type == XCB_BUTTON_RELEASE)
            found->buttons &= ~bit;
        if (found->real)
            forward(*found, bytes);
        else
            found->pending.push_back(bytes);
        flushSoon();
        // The last button is up: the real window, drawn already, takes the pointer from here.
        if (found->retiring && found->buttons == 0) {
            // Must return at once: the entry is erased, and promoteSoon() below would create a new
            // one for the dead id.
            destroy(light);
            return true;
        }
    }
    promoteSoon(light);
    return true;
}

// Collects the requests of one turn of the event loop into a single flush. The flag is cleared
// before flushing, so that later requests schedule their own.
void LightWindows::flushSoon()
{
    if (flushScheduled_)
        return;
    flushScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        flushScheduled_ = false;
        xcb_flush(connection_);
    });
}

} // namespace platform
