/*
 * Picks a ramp by exact, case-sensitive name; OrigamiFrame::fromLayer then multiplies both ends by
 * the panel's shading opacity.
 */
#include "app/windows/OrigamiShading.h"

namespace OrigamiShading {

OrigamiShadingRamp rampForImageName(const QString &name)
{
    // Even panels darken towards their far end, odd panels away from their hinge.
    static const OrigamiShadingRamp even{0.12, 0.6};
    // The mirror of even, so neighbours agree at each crease: 0.6 meets 0.6, then 0.12 meets 0.12.
    static const OrigamiShadingRamp odd{0.6, 0.12};
    static const OrigamiShadingRamp darker{0.3, 0.85};
    if (name == QLatin1String("OrigamiShadowTop.png") || name == QLatin1String("OrigamiShadowBottomLeft.png")
        || name == QLatin1String("OrigamiShadowTopRight.png"))
        return even;
    if (name == QLatin1String("OrigamiShadowBottom.png") || name == QLatin1String("OrigamiShadowTopLeft.png")
        || name == QLatin1String("OrigamiShadowBottomRight.png"))
        return odd;
    if (name == QLatin1String("OrigamiShadowTopDarker.png"))
        return darker;
    // Both ends are zero, which leaves the panel unshaded.
    return {};
}

} // namespace OrigamiShading
