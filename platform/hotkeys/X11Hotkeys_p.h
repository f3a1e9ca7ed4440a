#pragma once

#include "platform/hotkeys/Hotkeys.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QSet>

#include <cstdint>

struct xcb_connection_t;

namespace platform {

// Passive key grabs on the root window over Qt's xcb connection, and a native event filter
// that takes the presses of those grabs (and only those) before Qt sees them.
class X11Hotkeys final : public Hotkeys, public QAbstractNativeEventFilter {
public:
    // Null when the application does not run on xcb.
    static std::unique_ptr<Hotkeys> create();
    ~X11Hotkeys() override;

    bool isAvailable() const override { return true; }
    void setCombinations(const QList<KeyCombination> &combinations) override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    X11Hotkeys(xcb_connection_t *connection, uint32_t root);

    void readModifierMap();
    void ungrabAll();
    void grabAll();
    void regrabSoon();

    xcb_connection_t *connection_;
    uint32_t root_;
    uint8_t xkbFirstEvent_ = 0;
    int minKeycode_ = 8;
    int maxKeycode_ = 255;
    KeyMap::XModifiers map_;
    QList<XKeyGrab> grabs_;
    QSet<int> grabbedKeycodes_;
    bool regrabPending_ = false;
    QObject timerContext_;   // pending re-grabs die with us
};

} // namespace platform
