/*
 * Turns levels from 0 to 255 into device RGB components by dividing by 255, so 51 becomes 0.2.
 */
#pragma once

#include "framework/Color.h"

namespace menudrawing {

inline Color grey(int level)
{
    return Color::deviceRGB(level / 255.0, level / 255.0, level / 255.0);
}

inline Color rgb(int red, int green, int blue)
{
    return Color::deviceRGB(red / 255.0, green / 255.0, blue / 255.0);
}

} // namespace menudrawing
