#pragma once

// What the Key Binding pane needs of the application's global shortcut monitors, which live
// above this folder: the shell registers its monitors here at start-up.

#include "platform/hotkeys/Hotkeys.h"

#include <QList>

class GlobalShortcutService {
public:
    virtual ~GlobalShortcutService() = default;

    // Takes the monitors down and installs them again from the stored shortcuts.
    virtual void updateGlobalShortcut() = 0;
    // Whether presses of other programs reach the shortcuts (key grabs on a window system).
    virtual bool isTrusted() const = 0;
    // Stored combinations whose grab failed at the last install: another program holds them.
    virtual QList<platform::KeyCombination> takenCombinations() const = 0;
    // While a shortcut is being recorded the monitors let every key through, so a combination
    // already in use can be typed into the recorder.
    virtual void setSuspended(bool suspended) { Q_UNUSED(suspended); }

    // Not owned; nullptr unregisters. Without a service the stored shortcuts still take effect
    // (the monitors follow the settings), trust is judged by the window system alone and no
    // grab is known to have failed.
    static void setShared(GlobalShortcutService *service);
    static GlobalShortcutService *shared();

    // The registered service's answers, or the fallbacks above.
    static void update();
    static bool trusted();
    static QList<platform::KeyCombination> taken();
    static void suspend(bool suspended);

    // The keys the application keeps for itself (Command-Shift-I, Command-M, Command-W,
    // Command-Option-R): a press holding more modifiers counts too.
    static QList<platform::KeyCombination> fixedCombinations();
    // Whether some press would be taken by both: the same key, and the modifiers of one all
    // held by the other.
    static bool overlap(const platform::KeyCombination &a, const platform::KeyCombination &b);
};
