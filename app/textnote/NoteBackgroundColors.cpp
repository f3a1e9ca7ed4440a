/*
 * Builds the list of opaque note colours anew on each call, with 8-bit channels divided by 255, so
 * 254 becomes about 0.996; callers rely on the order.
 */
#include "app/textnote/NoteBackgroundColors.h"

namespace NoteBackgroundColors {

QList<Color> backgroundColors()
{
    auto rgb8 = [](int r, int g, int b) { return Color::calibratedRGB(r / 255.0, g / 255.0, b / 255.0, 1.0); };
    return {
        Color::calibratedRGB(1, 1, 1, 1),
        rgb8(254, 243, 139),   // yellow
        rgb8(160, 242, 254),   // blue
        rgb8(166, 255, 144),   // green
        rgb8(253, 186, 187),   // pink
        rgb8(167, 189, 255),   // purple
        rgb8(234, 234, 234),   // gray
    };
}

} // namespace NoteBackgroundColors
