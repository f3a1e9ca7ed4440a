/*
 * Checks the table that ties a Mac key code to an evdev code, a keysym and a Qt key, the
 * translation of modifier bits between the three systems, and the key grabs Hotkeys derives from
 * both. A stored combination takes its key through the table and its modifiers through an
 * XModifiers map, which says where Alt, Super and Num Lock sit on the running server. Command
 * becomes Control, Option becomes Alt and Control becomes Super. No X server is needed, since
 * grabsFor only computes a list.
 */
#include <gtest/gtest.h>

#include "platform/hotkeys/Hotkeys.h"
#include "platform/hotkeys/KeyMap.h"

#include <QKeyEvent>
#include <QSet>

#include <X11/keysym.h>

using namespace platform;
using namespace platform::KeyMap;

namespace {

// Each lookup must return the address of the table row itself, not just an equal one. If two rows
// shared a code, a lookup could return only one of them and the other row would fail.
TEST(KeyMap, EveryRowMapsBothWaysAndNoPositionIsUsedTwice)
{
    QSet<int> macCodes, evdevCodes, qtKeys;
    QSet<uint32_t> keysyms;
    for (const Key &key : keys()) {
        SCOPED_TRACE(key.name);
        EXPECT_TRUE(!macCodes.contains(key.macKeyCode) && !evdevCodes.contains(key.evdevCode) && !keysyms.contains(key.keysym));
        macCodes.insert(key.macKeyCode);
        evdevCodes.insert(key.evdevCode);
        keysyms.insert(key.keysym);
        EXPECT_EQ(keyForMacKeyCode(key.macKeyCode), &key);
        EXPECT_EQ(keyForXKeycode(xKeycode(key)), &key);
        EXPECT_EQ(keyForKeysym(key.keysym), &key);
        // A Qt key of 0 marks a row without one. Such rows are left out of the uniqueness check,
        // and looking up 0 must find nothing.
        if (key.qtKey) {
            EXPECT_FALSE(qtKeys.contains(key.qtKey));
            qtKeys.insert(key.qtKey);
            EXPECT_EQ(keyForQtKey(key.qtKey), &key);
        }
    }
    EXPECT_EQ(keyForMacKeyCode(55), nullptr) << "Command itself is no shortcut key";
    // An X key code is the evdev code plus 8, so evdev 29 is looked up as 37.
    EXPECT_EQ(keyForXKeycode(8 + 29), nullptr) << "nor is Control";
    EXPECT_EQ(keyForQtKey(0), nullptr);
}

// Stored codes of a Mac keyboard, X key codes of the same key on an evdev keyboard map.
TEST(KeyMap, KeysSitAtTheirPositions)
{
    // Pins single positions with literal numbers, since the test above would also accept a table
    // that is consistent but wrong. K, for example, is 40 on the Mac and 45 in X, which is evdev
    // 37 plus 8.
    struct Row {
        int mac;
        int x;
        uint32_t keysym;
    };
    const Row rows[] = {
        {0, 38, XK_a},       {1, 39, XK_s},        {3, 41, XK_f},        {6, 52, XK_z},       {12, 24, XK_q},
        {13, 25, XK_w},      {15, 27, XK_r},       {16, 29, XK_y},       {17, 28, XK_t},      {34, 31, XK_i},
        {40, 45, XK_k},      {45, 57, XK_n},       {46, 58, XK_m},       {18, 10, XK_1},      {23, 14, XK_5},
        {22, 15, XK_6},      {29, 19, XK_0},       {27, 20, XK_minus},   {24, 21, XK_equal},  {50, 49, XK_grave},
        {36, 36, XK_Return}, {48, 23, XK_Tab},     {49, 65, XK_space},   {51, 22, XK_BackSpace}, {53, 9, XK_Escape},
        {117, 119, XK_Delete}, {115, 110, XK_Home}, {119, 115, XK_End},  {116, 112, XK_Page_Up}, {121, 117, XK_Page_Down},
        {123, 113, XK_Left}, {124, 114, XK_Right}, {125, 116, XK_Down},  {126, 111, XK_Up},
        {122, 67, XK_F1},    {120, 68, XK_F2},     {99, 69, XK_F3},      {118, 70, XK_F4},    {96, 71, XK_F5},
        {97, 72, XK_F6},     {98, 73, XK_F7},      {100, 74, XK_F8},     {101, 75, XK_F9},    {109, 76, XK_F10},
        {103, 95, XK_F11},   {111, 96, XK_F12},    {105, 191, XK_F13},   {64, 195, XK_F17},
        {82, 90, XK_KP_0},   {76, 104, XK_KP_Enter},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.mac);
        const Key *key = keyForMacKeyCode(row.mac);
        // Stops here on an unknown code, because the lines below read through the pointer.
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(xKeycode(*key), row.x);
        EXPECT_EQ(key->keysym, row.keysym);
        EXPECT_EQ(keyForXKeycode(row.x)->macKeyCode, row.mac);
    }
}

TEST(KeyMap, ModifierBitsBothWays)
{
    const XModifiers usual;
    // A server with its modifiers in unusual places. Num Lock takes the bit Alt usually has, so
    // code with a fixed Mod1 would read Num Lock as Option.
    XModifiers moved;
    moved.alt = 0x80;     // Mod5
    moved.super = 0x20;   // Mod3
    moved.numLock = 0x08; // Mod1
    struct Row {
        unsigned mac;
        uint16_t x;
        uint16_t xMoved;
        Qt::KeyboardModifiers qt;
    };
    // Command with Option gives XControl | XMod1 on the usual map and XControl | 0x80 on the moved
    // one. Only Alt, Super and Num Lock move; Shift and Control have fixed bits in X. The Qt
    // column does not depend on the map.
    const Row rows[] = {
        {0, 0, 0, {}},
        {ShiftKeyMask, XShift, XShift, Qt::ShiftModifier},
        {CommandKeyMask, XControl, XControl, Qt::ControlModifier},
        {AlternateKeyMask, XMod1, 0x80, Qt::AltModifier},
        {ControlKeyMask, XMod4, 0x20, Qt::MetaModifier},
        {CommandKeyMask | AlternateKeyMask, XControl | XMod1, XControl | 0x80, Qt::ControlModifier | Qt::AltModifier},
        {ModifierMask, XShift | XControl | XMod1 | XMod4, XShift | XControl | 0x80 | 0x20,
         Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.mac);
        EXPECT_EQ(xModifiersForMacFlags(row.mac, usual), row.x);
        EXPECT_EQ(macFlagsForXModifiers(row.x, usual), row.mac);
        EXPECT_EQ(xModifiersForMacFlags(row.mac, moved), row.xMoved);
        EXPECT_EQ(macFlagsForXModifiers(row.xMoved, moved), row.mac);
        EXPECT_EQ(qtModifiersForMacFlags(row.mac), row.qt);
        EXPECT_EQ(macFlagsForQtModifiers(row.qt), row.mac);
        // The locks are no stored modifier.
        EXPECT_EQ(macFlagsForXModifiers(uint16_t(row.x | XLock | usual.numLock), usual), row.mac);
    }
    // Bits outside the four (Caps Lock 0x10000, function keys 0x800000) have no X form.
    EXPECT_EQ(xModifiersForMacFlags(0x10000 | 0x800000), 0);
}

TEST(KeyMap, KeyEventsOffscreenGoByTheirQtKey)
{
    // An event built this way carries no native scan code, so the Qt key is all there is to find
    // the row by.
    const QKeyEvent i(QEvent::KeyPress, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(keyForKeyEvent(i), nullptr);
    EXPECT_EQ(keyForKeyEvent(i)->macKeyCode, 34);
    // Qt uses Key_5 for both the digit row and the keypad; only KeypadModifier tells them apart.
    // Ignoring it would report the main block's 5.
    const QKeyEvent keypad(QEvent::KeyPress, Qt::Key_5, Qt::KeypadModifier);
    EXPECT_EQ(keyForKeyEvent(keypad), nullptr) << "keypad keys are not the digits of the main block";
}

// Modifiers are named as on a PC keyboard and in a fixed order: Super, Ctrl, Alt, Shift. Command
// thus shows as Ctrl and Control as Super. A code without a row falls back to its number.
TEST(KeyMap, DisplayNames)
{
    EXPECT_EQ(displayName(40, CommandKeyMask | AlternateKeyMask), QStringLiteral("Ctrl+Alt+K"));
    EXPECT_EQ(displayName(122, ModifierMask), QStringLiteral("Super+Ctrl+Alt+Shift+F1"));
    EXPECT_EQ(displayName(255, ShiftKeyMask), QStringLiteral("Shift+key 255"));
}

// An X key grab fires only on an exact modifier state, so a combination that should also work with
// Caps Lock, Num Lock or further modifiers needs a grab for each state.
TEST(Hotkeys, GrabsCoverFurtherModifiersAndEveryLockState)
{
    const KeyMap::XModifiers map;
    const uint16_t locks[] = {0, XLock, map.numLock, uint16_t(XLock | map.numLock)};
    // Command-Option-K: itself and with Shift, Control or both; each in four lock states.
    const QList<XKeyGrab> grabs = Hotkeys::grabsFor({40, CommandKeyMask | AlternateKeyMask}, map);
    // Two modifiers are recorded, which leaves two free: 4 subsets of those times 4 lock states is
    // 16. With all 16 wanted grabs found below, there is no room for a duplicate or a stray one.
    EXPECT_EQ(grabs.size(), 16);
    for (uint16_t extra : {uint16_t(0), XShift, XMod4, uint16_t(XShift | XMod4)}) {
        for (uint16_t lock : locks) {
            // 45 is the X key code of Mac key 40. XMod4 among the extras is the Mac's Control.
            const XKeyGrab wanted{45, uint16_t(XControl | XMod1 | extra | lock)};
            EXPECT_TRUE(grabs.contains(wanted)) << "modifiers " << wanted.modifiers;
        }
    }
    for (const XKeyGrab &grab : grabs)
        EXPECT_EQ(grab.modifiers & (XControl | XMod1), XControl | XMod1) << "a grab without all recorded modifiers";

    // With all four modifiers recorded none is free, so only the 4 lock states remain. With
    // Command alone three are free: 8 subsets times 4 gives 32.
    EXPECT_EQ(Hotkeys::grabsFor({40, ModifierMask}, map).size(), 4);
    EXPECT_EQ(Hotkeys::grabsFor({40, CommandKeyMask | 0x800000}, map).size(), 32) << "other stored bits are ignored";
    EXPECT_TRUE(Hotkeys::grabsFor({40, 0}, map).isEmpty()) << "a bare key is never grabbed";
    EXPECT_TRUE(Hotkeys::grabsFor({40, 0x10000}, map).isEmpty()) << "nor one with Caps Lock only";
    EXPECT_TRUE(Hotkeys::grabsFor({200, CommandKeyMask}, map).isEmpty()) << "an unknown key is never grabbed";
}

TEST(Hotkeys, WithoutX11NothingIsGrabbed)
{
    // The tests run offscreen: the do-nothing twin.
    std::unique_ptr<Hotkeys> hotkeys = Hotkeys::create();
    EXPECT_FALSE(hotkeys->isAvailable());
    hotkeys->setCombinations({{40, CommandKeyMask}});
    // The combinations are kept although nothing is grabbed, so a caller can read back what it set
    // without asking isAvailable first.
    EXPECT_EQ(hotkeys->combinations().size(), 1);
}

} // namespace
