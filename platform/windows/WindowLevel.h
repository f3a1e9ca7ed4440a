#pragma once

// Window levels in the order the program stacks its windows. Higher levels stay above lower
// ones; the windows layer maps them to the window manager's stacking states.
namespace platform {

inline constexpr long NormalWindowLevel = 0;
inline constexpr long DockWindowLevel = 20;
inline constexpr long MainMenuWindowLevel = 24;

// What a level becomes on X11: an ordinary window, one kept above ordinary windows, or one
// kept above them and brought to the top of that layer whenever the level is set.
enum class WindowStacking { Normal, Above, Raised };

constexpr WindowStacking stackingForLevel(long level)
{
    if (level >= MainMenuWindowLevel)
        return WindowStacking::Raised;
    return level > NormalWindowLevel ? WindowStacking::Above : WindowStacking::Normal;
}

} // namespace platform
