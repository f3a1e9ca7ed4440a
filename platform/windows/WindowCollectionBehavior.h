#pragma once

// Bits of a window's collection behaviour: on which desktops it shows and whether taskbars and
// desktop overviews list it. Managed and stationary have no X11 counterpart and are only kept.
namespace platform {

inline constexpr unsigned WindowCanJoinAllSpaces = 1;  // every desktop (sticky)
inline constexpr unsigned WindowManaged = 4;
inline constexpr unsigned WindowTransient = 8;         // skips the taskbar and the pager
inline constexpr unsigned WindowStationary = 16;

} // namespace platform
