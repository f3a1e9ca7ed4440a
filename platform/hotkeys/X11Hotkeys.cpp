/*
 * Holds passive grabs on the X root window and turns their key presses into calls of the press
 * handler. setCombinations() replaces the whole set: it releases the old grabs, resolves each
 * combination against the modifier map and reports those another client holds to the failure
 * handler. Presses then come in through nativeEventFilter(), which translates X key code and state
 * to the stored forms. The same filter notices keyboard changes and schedules a fresh reading of
 * the modifier map, followed by a re-grab of the same combinations.
 */
#include "platform/hotkeys/X11Hotkeys_p.h"
#include "platform/windows/X11Connection_p.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The server answers a grab with this error when another client already holds the same key and
// modifiers.
constexpr uint8_t GrabTaken = 10;   // BadAccess
constexpr uint8_t XkbNewKeyboardNotify = 0;
constexpr uint8_t XkbMapNotify = 1;

// Owns a reply that xcb allocated with malloc and frees it at the end of the scope. A null reply
// is fine, but a copy would free the same pointer twice.
template <typename Reply>
struct Freed {
    Reply *reply;
    ~Freed() { std::free(reply); }
    Reply *operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

} // namespace

std::unique_ptr<Hotkeys> X11Hotkeys::create()
{
    const std::optional<X11Connection> x11 = applicationX11Connection();
    if (!x11)
        return nullptr;
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<Hotkeys>(new X11Hotkeys(x11->connection, x11->root));
}

X11Hotkeys::X11Hotkeys(xcb_connection_t *connection, uint32_t root)
    : connection_(connection), root_(root)
{
    const xcb_setup_t *setup = xcb_get_setup(connection_);
    minKeycode_ = setup->min_keycode;
    maxKeycode_ = setup->max_keycode;
    const char name[] = "XKEYBOARD";
    Freed<xcb_query_extension_reply_t> xkb{
        xcb_query_extension_reply(connection_, xcb_query_extension(connection_, uint16_t(std::strlen(name)), name), nullptr)};
    // Without the extension xkbFirstEvent_ stays 0, which the event filter reads as "no XKB
    // events".
    if (xkb && xkb->present)
        xkbFirstEvent_ = xkb->first_event;
    readModifierMap();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Hotkeys::~X11Hotkeys()
{
    // The application object may already be gone, and then there is no filter to remove.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    ungrabAll();
    xcb_flush(connection_);
}

// Which modifier bits carry Alt, Super and Num Lock in the current keyboard map.
void X11Hotkeys::readModifierMap()
{
    // Starting from the defaults means a failed query, or a modifier found nowhere, leaves the
    // usual bit in place.
    map_ = {};
    const int count = maxKeycode_ - minKeycode_ + 1;
    Freed<xcb_get_keyboard_mapping_reply_t> keyboard{xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, uint8_t(minKeycode_), uint8_t(count)), nullptr)};
    Freed<xcb_get_modifier_mapping_reply_t> modifiers{
        xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr)};
    if (!keyboard || !modifiers)
        return;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(keyboard.reply);
    const int perKeycode = keyboard->keysyms_per_keycode;
    const int symCount = xcb_get_keyboard_mapping_keysyms_length(keyboard.reply);
    // The table has one row of perKeycode symbols for each key code, starting at minKeycode_. With
    // a minimum of 8 and 7 symbols per row, code 64 is row 56, entries 392 to 398. All columns are
    // searched, so a symbol reached only with Shift counts too.
    auto keycodeHas = [&](xcb_keycode_t code, std::initializer_list<uint32_t> wanted) {
        const int row = int(code) - minKeycode_;
        if (row < 0 || (row + 1) * perKeycode > symCount)
            return false;
        for (int i = 0; i < perKeycode; ++i) {
            for (uint32_t w : wanted) {
                if (syms[row * perKeycode + i] == w)
                    return true;
            }
        }
        return false;
    };
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(modifiers.reply);
    const int perModifier = modifiers->keycodes_per_modifier;
    uint16_t alt = 0, super = 0, numLock = 0;
    // Mod1 to Mod5 (Shift, Lock and Control are fixed).
    for (int mod = 3; mod < 8; ++mod) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[mod * perModifier + i];
            // Zero fills the unused slots of a modifier's row.
            if (!code)
                continue;
            // Rows follow the order of the state bits: row 3 is Mod1, 1 << 3 = 0x0008. For each
            // role the first modifier that carries it wins.
            const uint16_t bit = uint16_t(1u << mod);
            if (!alt && keycodeHas(code, {XK_Alt_L, XK_Alt_R}))
                alt = bit;
            if (!super && keycodeHas(code, {XK_Super_L, XK_Super_R}))
                super = bit;
            if (!numLock && keycodeHas(code, {XK_Num_Lock}))
                numLock = bit;
        }
    }
    if (alt)
        map_.alt = alt;
    if (super)
        map_.super = super;
    if (numLock)
        map_.numLock = numLock;
}

void X11Hotkeys::ungrabAll()
{
    // Releases what was recorded, not what combinations_ and map_ would give now: after a keyboard
    // change map_ already holds new bits, while the server knows the grabs by the old ones.
    for (const XKeyGrab &grab : grabs_)
        xcb_ungrab_key(connection_, xcb_keycode_t(grab.keycode), root_, grab.modifiers);
    grabs_.clear();
    grabbedKeycodes_.clear();
}

void X11Hotkeys::grabAll()
{
    struct Request {
        // Index into combinations_, so that an error can be traced back to the combination that
        // asked.
        int combination;
        xcb_void_cookie_t cookie;
    };
    QList<Request> requests;
    QList<XKeyGrab> requested;
    for (int i = 0; i < combinations_.size(); ++i) {
        for (const XKeyGrab &grab : grabsFor(combinations_.at(i), map_)) {
            if (grab.keycode < minKeycode_ || grab.keycode > maxKeycode_)
                break;   // this server has no such key
            // Combinations can resolve to the same grab; it is requested once and a failure is
            // charged to the first.
            if (requested.contains(grab))
                continue;
            requested.append(grab);
            requests.append({i, xcb_grab_key_checked(connection_, 0, root_, grab.modifiers, xcb_keycode_t(grab.keycode),
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
            // Recorded before the outcome is known. Ungrabbing a key that was never obtained does
            // nothing, so refused grabs may stay in the list.
            grabs_.append(grab);
            grabbedKeycodes_.insert(grab.keycode);
        }
    }
    // The first check waits for the server once; the others have their answers by then.
    QList<KeyCombination> taken;
    for (const Request &request : requests) {
        xcb_generic_error_t *error = xcb_request_check(connection_, request.cookie);
        if (!error)
            continue;
        // A combination with several refused grabs is reported once. Other errors are dropped, but
        // each one still has to be freed.
        if (error->error_code == GrabTaken && !taken.contains(combinations_.at(request.combination)))
            taken.append(combinations_.at(request.combination));
        std::free(error);
    }
    if (!taken.isEmpty() && failureHandler_)
        failureHandler_(taken);
}

void X11Hotkeys::setCombinations(const QList<KeyCombination> &combinations)
{
    combinations_ = combinations;
    // Must come before grabAll(): releasing afterwards would also drop the combinations found in
    // both the old and the new set.
    ungrabAll();
    grabAll();
    xcb_flush(connection_);
}

// After Qt has taken the new map in too.
void X11Hotkeys::regrabSoon()
{
    // One keyboard change can send a burst of notifications; they share a single re-grab.
    if (regrabPending_)
        return;
    regrabPending_ = true;
    QTimer::singleShot(0, &timerContext_, [this] {
        // Cleared before the work, so that a later change can schedule another round.
        regrabPending_ = false;
        readModifierMap();
        setCombinations(combinations_);
    });
}

bool X11Hotkeys::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks events sent by another client; the type is in the other seven.
    const uint8_t type = event->response_type & 0x7F;
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
        // Events of these grabs are reported on the root window; others go on to Qt.
        if (key->event != root_ || !grabbedKeycodes_.contains(key->detail))
            return false;
        // Releases of grabbed keys, and presses without a row in the key table, are swallowed
        // without a call.
        if (type == XCB_KEY_PRESS && pressHandler_) {
            if (const KeyMap::Key *position = KeyMap::keyForXKeycode(key->detail))
                pressHandler_(position->macKeyCode, KeyMap::macFlagsForXModifiers(key->state, map_), key->time);
        }
        return true;
    }
    if (type == XCB_MAPPING_NOTIFY) {
        const auto *mapping = reinterpret_cast<const xcb_mapping_notify_event_t *>(event);
        if (mapping->request == XCB_MAPPING_MODIFIER || mapping->request == XCB_MAPPING_KEYBOARD)
            regrabSoon();
        // Qt needs this event too, to update its own map.
        return false;
    }
    if (xkbFirstEvent_ && type == xkbFirstEvent_) {
        // XKB events share one event code; the second byte tells them apart.
        const uint8_t xkbType = reinterpret_cast<const uint8_t *>(event)[1];
        if (xkbType == XkbNewKeyboardNotify || xkbType == XkbMapNotify)
            regrabSoon();
    }
    return false;
}

} // namespace platform
