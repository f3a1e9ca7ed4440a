#pragma once

// Window levels in the order the program stacks its windows. Higher levels stay above lower
// ones; the windows layer maps them to the window manager's stacking states.
namespace platform {

inline constexpr long NormalWindowLevel = 0;
inline constexpr long DockWindowLevel = 20;
inline constexpr long MainMenuWindowLevel = 24;

} // namespace platform
