/*
 * Works out which X key grabs a shortcut needs and picks the implementation at run time, falling
 * back to the one that does nothing when X11 gives none.
 */
#include "platform/hotkeys/Hotkeys.h"

#include "platform/hotkeys/X11Hotkeys_p.h"

namespace platform {

QList<XKeyGrab> Hotkeys::grabsFor(const KeyCombination &combination, const KeyMap::XModifiers &map)
{
    QList<XKeyGrab> grabs;
    const KeyMap::Key *key = KeyMap::keyForMacKeyCode(combination.keyCode);
    const unsigned wanted = combination.modifierFlags & KeyMap::ModifierMask;
    if (!key || !wanted)
        return grabs;
    const unsigned bits[] = {KeyMap::ShiftKeyMask, KeyMap::ControlKeyMask, KeyMap::AlternateKeyMask, KeyMap::CommandKeyMask};
    const uint16_t locks[] = {0, KeyMap::XLock, map.numLock, uint16_t(KeyMap::XLock | map.numLock)};
    // X matches a grab's modifier state exactly, so each accepted state needs its own grab. Bit i
    // of subset stands for bits[i], and only sets containing every wanted modifier pass. One
    // wanted modifier leaves 8 sets, at most 32 grabs with the four lock states; two leave 4 sets
    // and 16 grabs.
    for (unsigned subset = 0; subset < 16; ++subset) {
        unsigned flags = 0;
        for (int i = 0; i < 4; ++i) {
            if (subset & (1u << i))
                flags |= bits[i];
        }
        if ((flags & wanted) != wanted)
            continue;
        const uint16_t modifiers = KeyMap::xModifiersForMacFlags(flags, map);
        for (uint16_t lock : locks) {
            const XKeyGrab grab{KeyMap::xKeycode(*key), uint16_t(modifiers | lock)};
            // Duplicates arise when a modifier has no bit in the map: with numLock 0, two of the
            // four lock states are equal.
            if (!grabs.contains(grab))
                grabs.append(grab);
        }
    }
    return grabs;
}

std::unique_ptr<Hotkeys> Hotkeys::create()
{
    if (std::unique_ptr<Hotkeys> x11 = X11Hotkeys::create())
        return x11;
    return std::make_unique<NullHotkeys>();
}

} // namespace platform
