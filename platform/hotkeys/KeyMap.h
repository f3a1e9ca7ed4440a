#pragma once

// The stored shortcut keys and modifier bits (the macOS forms a settings file shares with a
// Mac) and the X keys and modifiers they stand for. Keys map by position: a stored key code
// names the key at that place of an ANSI keyboard, which is the same evdev key on any layout.

#include <QString>
#include <Qt>

#include <cstdint>
#include <span>

class QKeyEvent;

namespace platform {

namespace KeyMap {

// Stored modifier bits.
inline constexpr unsigned ShiftKeyMask = 0x20000;
inline constexpr unsigned ControlKeyMask = 0x40000;
inline constexpr unsigned AlternateKeyMask = 0x80000;   // Option
inline constexpr unsigned CommandKeyMask = 0x100000;
inline constexpr unsigned ModifierMask = 0x1E0000;      // the four above

// X core modifier bits that do not depend on the keyboard map.
inline constexpr uint16_t XShift = 0x0001;
inline constexpr uint16_t XLock = 0x0002;
inline constexpr uint16_t XControl = 0x0004;
inline constexpr uint16_t XMod1 = 0x0008;
inline constexpr uint16_t XMod2 = 0x0010;
inline constexpr uint16_t XMod4 = 0x0040;

// One key position.
struct Key {
    int macKeyCode;      // stored key code
    int evdevCode;       // Linux input code of the same position; the X key code is 8 more
    uint32_t keysym;     // what the key gives on a US layout without modifiers
    int qtKey;           // Qt::Key of the same, or 0 where Qt tells keypad keys apart by a flag only
    const char *name;    // shown to the user
};

std::span<const Key> keys();

// nullptr when no row has it.
const Key *keyForMacKeyCode(int macKeyCode);
const Key *keyForXKeycode(int xKeycode);
const Key *keyForKeysym(uint32_t keysym);
const Key *keyForQtKey(int qtKey);

// The position of a key event: its X key code on xcb, else (offscreen, simulated events) its
// Qt key.
const Key *keyForKeyEvent(const QKeyEvent &event);

inline int xKeycode(const Key &key) { return key.evdevCode + 8; }

// Which X modifier bit carries Alt, Super and Num Lock; the keyboard map decides, these are
// the usual ones. Command is Control, Option is Alt, Control is Super, Shift is Shift.
struct XModifiers {
    uint16_t alt = XMod1;
    uint16_t super = XMod4;
    uint16_t numLock = XMod2;
};

uint16_t xModifiersForMacFlags(unsigned flags, const XModifiers &map = {});
// Lock bits and modifiers without a stored form are dropped.
unsigned macFlagsForXModifiers(uint16_t state, const XModifiers &map = {});

Qt::KeyboardModifiers qtModifiersForMacFlags(unsigned flags);
unsigned macFlagsForQtModifiers(Qt::KeyboardModifiers modifiers);

// "Ctrl+Alt+K"; an unknown key shows its stored code.
QString displayName(int macKeyCode, unsigned flags);

} // namespace KeyMap

} // namespace platform
