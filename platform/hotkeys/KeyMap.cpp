/*
 * Translates keys and modifiers between Mac key codes, X keycodes, keysyms and Qt. Key lookups all
 * scan one constant table, each by a different column, and return a pointer to the matching row or
 * null. Modifiers go through separate functions, in pairs that must mirror each other. The stored
 * form of a shortcut uses the Mac codes and flags, so the other forms are converted to or from it.
 */
#include "platform/hotkeys/KeyMap.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QStringList>

#include <X11/keysym.h>

namespace platform::KeyMap {

namespace {

// By position on an ANSI keyboard. Keys a PC keyboard has elsewhere sit where a Mac extended
// keyboard has them: Help on Insert, F13 to F20 on their own codes.
constexpr Key Table[] = {
    {0, 30, XK_a, Qt::Key_A, "A"},
    {1, 31, XK_s, Qt::Key_S, "S"},
    {2, 32, XK_d, Qt::Key_D, "D"},
    {3, 33, XK_f, Qt::Key_F, "F"},
    {4, 35, XK_h, Qt::Key_H, "H"},
    {5, 34, XK_g, Qt::Key_G, "G"},
    {6, 44, XK_z, Qt::Key_Z, "Z"},
    {7, 45, XK_x, Qt::Key_X, "X"},
    {8, 46, XK_c, Qt::Key_C, "C"},
    {9, 47, XK_v, Qt::Key_V, "V"},
    {10, 86, XK_less, 0, "<"},   // the extra key of ISO keyboards
    {11, 48, XK_b, Qt::Key_B, "B"},
    {12, 16, XK_q, Qt::Key_Q, "Q"},
    {13, 17, XK_w, Qt::Key_W, "W"},
    {14, 18, XK_e, Qt::Key_E, "E"},
    {15, 19, XK_r, Qt::Key_R, "R"},
    {16, 21, XK_y, Qt::Key_Y, "Y"},
    {17, 20, XK_t, Qt::Key_T, "T"},
    {18, 2, XK_1, Qt::Key_1, "1"},
    {19, 3, XK_2, Qt::Key_2, "2"},
    {20, 4, XK_3, Qt::Key_3, "3"},
    {21, 5, XK_4, Qt::Key_4, "4"},
    {22, 7, XK_6, Qt::Key_6, "6"},
    {23, 6, XK_5, Qt::Key_5, "5"},
    {24, 13, XK_equal, Qt::Key_Equal, "="},
    {25, 10, XK_9, Qt::Key_9, "9"},
    {26, 8, XK_7, Qt::Key_7, "7"},
    {27, 12, XK_minus, Qt::Key_Minus, "-"},
    {28, 9, XK_8, Qt::Key_8, "8"},
    {29, 11, XK_0, Qt::Key_0, "0"},
    {30, 27, XK_bracketright, Qt::Key_BracketRight, "]"},
    {31, 24, XK_o, Qt::Key_O, "O"},
    {32, 22, XK_u, Qt::Key_U, "U"},
    {33, 26, XK_bracketleft, Qt::Key_BracketLeft, "["},
    {34, 23, XK_i, Qt::Key_I, "I"},
    {35, 25, XK_p, Qt::Key_P, "P"},
    {36, 28, XK_Return, Qt::Key_Return, "Return"},
    {37, 38, XK_l, Qt::Key_L, "L"},
    {38, 36, XK_j, Qt::Key_J, "J"},
    {39, 40, XK_apostrophe, Qt::Key_Apostrophe, "'"},
    {40, 37, XK_k, Qt::Key_K, "K"},
    {41, 39, XK_semicolon, Qt::Key_Semicolon, ";"},
    {42, 43, XK_backslash, Qt::Key_Backslash, "\\"},
    {43, 51, XK_comma, Qt::Key_Comma, ","},
    {44, 53, XK_slash, Qt::Key_Slash, "/"},
    {45, 49, XK_n, Qt::Key_N, "N"},
    {46, 50, XK_m, Qt::Key_M, "M"},
    {47, 52, XK_period, Qt::Key_Period, "."},
    {48, 15, XK_Tab, Qt::Key_Tab, "Tab"},
    {49, 57, XK_space, Qt::Key_Space, "Space"},
    {50, 41, XK_grave, Qt::Key_QuoteLeft, "`"},
    {51, 14, XK_BackSpace, Qt::Key_Backspace, "Backspace"},
    {53, 1, XK_Escape, Qt::Key_Escape, "Escape"},
    {64, 187, XK_F17, Qt::Key_F17, "F17"},
    {65, 83, XK_KP_Decimal, 0, "Keypad ."},
    {67, 55, XK_KP_Multiply, 0, "Keypad *"},
    {69, 78, XK_KP_Add, 0, "Keypad +"},
    {75, 98, XK_KP_Divide, 0, "Keypad /"},
    {76, 96, XK_KP_Enter, 0, "Keypad Enter"},
    {78, 74, XK_KP_Subtract, 0, "Keypad -"},
    {79, 188, XK_F18, Qt::Key_F18, "F18"},
    {80, 189, XK_F19, Qt::Key_F19, "F19"},
    {81, 117, XK_KP_Equal, 0, "Keypad ="},
    {82, 82, XK_KP_0, 0, "Keypad 0"},
    {83, 79, XK_KP_1, 0, "Keypad 1"},
    {84, 80, XK_KP_2, 0, "Keypad 2"},
    {85, 81, XK_KP_3, 0, "Keypad 3"},
    {86, 75, XK_KP_4, 0, "Keypad 4"},
    {87, 76, XK_KP_5, 0, "Keypad 5"},
    {88, 77, XK_KP_6, 0, "Keypad 6"},
    {89, 71, XK_KP_7, 0, "Keypad 7"},
    {90, 190, XK_F20, Qt::Key_F20, "F20"},
    {91, 72, XK_KP_8, 0, "Keypad 8"},
    {92, 73, XK_KP_9, 0, "Keypad 9"},
    {96, 63, XK_F5, Qt::Key_F5, "F5"},
    {97, 64, XK_F6, Qt::Key_F6, "F6"},
    {98, 65, XK_F7, Qt::Key_F7, "F7"},
    {99, 61, XK_F3, Qt::Key_F3, "F3"},
    {100, 66, XK_F8, Qt::Key_F8, "F8"},
    {101, 67, XK_F9, Qt::Key_F9, "F9"},
    {103, 87, XK_F11, Qt::Key_F11, "F11"},
    {105, 183, XK_F13, Qt::Key_F13, "F13"},
    {106, 186, XK_F16, Qt::Key_F16, "F16"},
    {107, 184, XK_F14, Qt::Key_F14, "F14"},
    {109, 68, XK_F10, Qt::Key_F10, "F10"},
    {111, 88, XK_F12, Qt::Key_F12, "F12"},
    {113, 185, XK_F15, Qt::Key_F15, "F15"},
    {114, 110, XK_Insert, Qt::Key_Insert, "Insert"},
    {115, 102, XK_Home, Qt::Key_Home, "Home"},
    {116, 104, XK_Page_Up, Qt::Key_PageUp, "Page Up"},
    {117, 111, XK_Delete, Qt::Key_Delete, "Delete"},
    {118, 62, XK_F4, Qt::Key_F4, "F4"},
    {119, 107, XK_End, Qt::Key_End, "End"},
    {120, 60, XK_F2, Qt::Key_F2, "F2"},
    {121, 109, XK_Page_Down, Qt::Key_PageDown, "Page Down"},
    {122, 59, XK_F1, Qt::Key_F1, "F1"},
    {123, 105, XK_Left, Qt::Key_Left, "Left"},
    {124, 106, XK_Right, Qt::Key_Right, "Right"},
    {125, 108, XK_Down, Qt::Key_Down, "Down"},
    {126, 103, XK_Up, Qt::Key_Up, "Up"},
};

// Field is a pointer to a member of Key, so one scan serves every column; values are compared as
// long because the columns differ in type. The first matching row wins. The result points into the
// constant table, so it stays valid and must not be deleted.
template <typename Field>
const Key *find(Field field, long value)
{
    for (const Key &key : Table) {
        if (long(key.*field) == value)
            return &key;
    }
    return nullptr;
}

} // namespace

// A view of the table itself, without a copy; its rows are in ascending order of Mac key code.
std::span<const Key> keys()
{
    return Table;
}

// 0 is a real code here, the A key, so it is not treated as "none" as in the keysym and Qt
// lookups. Codes without a row, such as 52, give null.
const Key *keyForMacKeyCode(int macKeyCode) { return find(&Key::macKeyCode, macKeyCode); }
// X keycodes are the evdev codes plus 8: keycode 38 becomes 30, the row of A.
const Key *keyForXKeycode(int xKeycode) { return find(&Key::evdevCode, long(xKeycode) - 8); }
// Letters are listed by their lowercase keysym only, so XK_A finds nothing while XK_a does.
const Key *keyForKeysym(uint32_t keysym) { return keysym ? find(&Key::keysym, long(keysym)) : nullptr; }
// 0 marks rows without a Qt key, such as the keypad ones; without the guard, a lookup of 0 would
// return the first of them, "<".
const Key *keyForQtKey(int qtKey) { return qtKey ? find(&Key::qtKey, qtKey) : nullptr; }

const Key *keyForKeyEvent(const QKeyEvent &event)
{
    // On xcb the native scan code is the X keycode, which names the physical key whatever the
    // layout: the key at the A position gives code 0 even where it types Q. A keycode without a
    // row gives null here and does not fall through to the Qt key.
    if (event.nativeScanCode() && QGuiApplication::platformName() == QLatin1String("xcb"))
        return keyForXKeycode(int(event.nativeScanCode()));
    // Qt reports keypad 1 as Key_1 with this modifier, so the lookup below would return the 1 of
    // the main row, code 18, in place of keypad code 83.
    if (event.modifiers() & Qt::KeypadModifier)
        return nullptr;
    return keyForQtKey(event.key());
}

// Command becomes X Control, and the Mac Control becomes Super. Which bits stand for Alt and Super
// comes from map; where its mask is 0, the flag adds nothing to the state. Command with Shift
// gives XControl | XShift.
uint16_t xModifiersForMacFlags(unsigned flags, const XModifiers &map)
{
    uint16_t state = 0;
    if (flags & ShiftKeyMask)
        state |= XShift;
    if (flags & CommandKeyMask)
        state |= XControl;
    if (flags & AlternateKeyMask)
        state |= map.alt;
    if (flags & ControlKeyMask)
        state |= map.super;
    return state;
}

// The reverse of xModifiersForMacFlags, and to be changed together with it. Bits it does not test,
// such as Caps Lock, are dropped, so a press compares equal whatever the locks are.
unsigned macFlagsForXModifiers(uint16_t state, const XModifiers &map)
{
    unsigned flags = 0;
    if (state & XShift)
        flags |= ShiftKeyMask;
    if (state & XControl)
        flags |= CommandKeyMask;
    if (map.alt && (state & map.alt))
        flags |= AlternateKeyMask;
    if (map.super && (state & map.super))
        flags |= ControlKeyMask;
    return flags;
}

// Uses the same pairing as the X functions: Command is Qt's Control and the Mac Control is Qt's
// Meta, the Super key on X11.
Qt::KeyboardModifiers qtModifiersForMacFlags(unsigned flags)
{
    Qt::KeyboardModifiers modifiers;
    if (flags & ShiftKeyMask)
        modifiers |= Qt::ShiftModifier;
    if (flags & CommandKeyMask)
        modifiers |= Qt::ControlModifier;
    if (flags & AlternateKeyMask)
        modifiers |= Qt::AltModifier;
    if (flags & ControlKeyMask)
        modifiers |= Qt::MetaModifier;
    return modifiers;
}

// The reverse of qtModifiersForMacFlags; other Qt modifiers, such as the keypad one, are left out.
unsigned macFlagsForQtModifiers(Qt::KeyboardModifiers modifiers)
{
    unsigned flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= ShiftKeyMask;
    if (modifiers & Qt::ControlModifier)
        flags |= CommandKeyMask;
    if (modifiers & Qt::AltModifier)
        flags |= AlternateKeyMask;
    if (modifiers & Qt::MetaModifier)
        flags |= ControlKeyMask;
    return flags;
}

// Names modifiers by the PC keys they are mapped to, in a fixed order that does not depend on how
// they were pressed: code 0 with Command and Shift gives "Ctrl+Shift+A".
QString displayName(int macKeyCode, unsigned flags)
{
    QStringList parts;
    if (flags & ControlKeyMask)
        parts.append(QStringLiteral("Super"));
    if (flags & CommandKeyMask)
        parts.append(QStringLiteral("Ctrl"));
    if (flags & AlternateKeyMask)
        parts.append(QStringLiteral("Alt"));
    if (flags & ShiftKeyMask)
        parts.append(QStringLiteral("Shift"));
    const Key *key = keyForMacKeyCode(macKeyCode);
    // The name is that of the table row, not of the user's layout. A code without a row still gets
    // a readable text, "key 52" for 52. Names can hold a plus themselves, as "Keypad +" does, so
    // the result cannot be split back at each plus.
    parts.append(key ? QString::fromUtf8(key->name) : QStringLiteral("key %1").arg(macKeyCode));
    return parts.join(QLatin1Char('+'));
}

} // namespace platform::KeyMap
