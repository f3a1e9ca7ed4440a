#pragma once

// Global shortcuts: key grabs of exactly the given combinations, so a press reaches us
// whatever program has the focus. Nothing else of the keyboard is seen: no other key, no
// characters, and nothing about a key is logged. One implementation on X11 (grabs on the root
// window), one that does nothing where there is no X11 (offscreen), chosen at run time.

#include "platform/hotkeys/KeyMap.h"

#include <QList>

#include <functional>
#include <memory>

namespace platform {

// A stored shortcut: key code and modifier bits in their stored form.
struct KeyCombination {
    int keyCode = 0;
    unsigned modifierFlags = 0;
    friend bool operator==(const KeyCombination &, const KeyCombination &) = default;
};

// One X grab: a key code with a full modifier state.
struct XKeyGrab {
    int keycode = 0;
    uint16_t modifiers = 0;
    friend bool operator==(const XKeyGrab &, const XKeyGrab &) = default;
};

class Hotkeys {
public:
    // A grabbed combination was pressed: its key, the modifiers held (stored form, without the
    // locks) and the window system's time of the press.
    using PressHandler = std::function<void(int keyCode, unsigned modifierFlags, unsigned long time)>;
    // Combinations another program holds already.
    using FailureHandler = std::function<void(const QList<KeyCombination> &taken)>;

    virtual ~Hotkeys() = default;

    // The X11 one when the application runs on xcb, else the one that does nothing.
    static std::unique_ptr<Hotkeys> create();

    // Whether grabs reach a window system.
    virtual bool isAvailable() const = 0;

    // Replaces every grab of ours by those the combinations need (see grabsFor). Combinations
    // without any of the four modifiers are not grabbed. Grabs again when the keyboard map
    // changes.
    virtual void setCombinations(const QList<KeyCombination> &combinations) = 0;
    QList<KeyCombination> combinations() const { return combinations_; }

    void setPressHandler(PressHandler handler) { pressHandler_ = std::move(handler); }
    void setFailureHandler(FailureHandler handler) { failureHandler_ = std::move(handler); }

    // The grabs one combination needs: its key with its modifiers and with every set of further
    // modifiers (a press with more modifiers held still counts), each also with Caps Lock, Num
    // Lock and both, so it works whatever their state. Empty for an unknown key or no modifier.
    static QList<XKeyGrab> grabsFor(const KeyCombination &combination, const KeyMap::XModifiers &map = {});

protected:
    QList<KeyCombination> combinations_;
    PressHandler pressHandler_;
    FailureHandler failureHandler_;
};

// No window system to grab keys on: nothing is grabbed and nothing is ever pressed.
class NullHotkeys final : public Hotkeys {
public:
    bool isAvailable() const override { return false; }
    void setCombinations(const QList<KeyCombination> &combinations) override { combinations_ = combinations; }
};

} // namespace platform
