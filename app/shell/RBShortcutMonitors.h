#pragma once

// The two key-down monitors of the application delegate: the global one (key grabs of the four
// user shortcuts, so they work from any program) and the local one (key events of this
// application: the same shortcuts, then the fixed keys). Keys are compared by position, in
// their stored form.

#include "platform/hotkeys/Hotkeys.h"

#include <QList>
#include <QObject>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace RBShortcuts {

inline constexpr int Count = 4;
// "RBShortcut-1" to "RBShortcut-4".
QString defaultsKey(int index);

using Set = std::array<std::optional<platform::KeyCombination>, Count>;

// A stored shortcut dictionary: its "keyCode" and "modifierFlags"; none when the value is no
// dictionary or has no key code.
std::optional<platform::KeyCombination> shortcutFromDictionary(const QVariant &value);
Set shortcutsFromDefaults();

// The index of the first shortcut (in the order 1 to 4) that the press matches, or -1. A
// shortcut matches when the press holds all of its modifiers (more may be held) on its key. A
// press without any of Shift, Control, Option and Command matches nothing, nor does a shortcut
// stored without any of them.
int matchingShortcut(const Set &shortcuts, int keyCode, unsigned modifierFlags);

enum class FixedKey { None, InsertCheckbox, Collapse, Rename };
// Command-Shift-I, Command-M or Command-W, Command-Option-R; further modifiers may be held.
FixedKey matchingFixedKey(int keyCode, unsigned modifierFlags);

} // namespace RBShortcuts

class RBShortcutMonitors : public QObject {
public:
    using Command = std::function<void()>;
    // Sends a fixed key's action to the focused note (up from the focus widget); whether
    // something took it.
    using ActionSender = std::function<bool(RBShortcuts::FixedKey)>;

    // commands: what shortcuts 1 to 4 run. hotkeys: the global grabs (the platform's when none).
    explicit RBShortcutMonitors(std::array<Command, RBShortcuts::Count> commands, ActionSender sendAction = {},
                                std::unique_ptr<platform::Hotkeys> hotkeys = {});
    ~RBShortcutMonitors() override;

    // Takes both monitors down and installs them again from the current settings: the local
    // one always, the global one only when at least one shortcut is set. Runs again by itself
    // when a stored shortcut changes.
    void update();
    void remove();

    bool hasGlobalMonitor() const { return globalInstalled_; }
    bool hasLocalMonitor() const { return localInstalled_; }
    platform::Hotkeys &hotkeys() { return *hotkeys_; }
    // Stored combinations whose grab failed since the last update: another program holds them.
    const QList<platform::KeyCombination> &takenCombinations() const { return taken_; }

    // The fixed keys' default receiver: the text view or the note window that has the focus.
    static bool sendActionToFocus(RBShortcuts::FixedKey action);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void globalPress(int keyCode, unsigned modifierFlags, unsigned long time);
    void reportTaken(const QList<platform::KeyCombination> &taken);
    void observeDefaults();

    std::array<Command, RBShortcuts::Count> commands_;
    ActionSender sendAction_;
    std::unique_ptr<platform::Hotkeys> hotkeys_;
    RBShortcuts::Set globalShortcuts_;
    QList<platform::KeyCombination> taken_;
    RBShortcuts::Set localShortcuts_;
    bool globalInstalled_ = false;
    bool localInstalled_ = false;
    bool updatePending_ = false;
    QList<int> observerTokens_;
    // The last press the grabs delivered, so the same press seen locally runs nothing more.
    struct Press {
        int keyCode = -1;
        unsigned long time = 0;
    } lastGlobalPress_;
    // Each combination another program holds is named to the user once a run.
    QList<platform::KeyCombination> reported_;
};
