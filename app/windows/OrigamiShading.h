#pragma once

// The shading pictures laid over the fold panels. Each is black with an alpha that changes
// only along the fold axis, from the panel's hinge to its far end, so it is given here as the
// two end values of a linear ramp instead of a bitmap. The creases that lie away from the
// viewer (the far end of an even panel, the hinge of an odd one) are the dark ones.

#include <QString>

struct OrigamiShadingRamp {
    double atHinge = 0;
    double atFarEnd = 0;

    // Alpha at t, 0 at the hinge to 1 at the far end.
    double alphaAt(double t) const { return atHinge + (atFarEnd - atHinge) * t; }
};

namespace OrigamiShading {

// The ramp of a shading picture by its name; a ramp of zeros for an unknown name.
OrigamiShadingRamp rampForImageName(const QString &name);

} // namespace OrigamiShading
