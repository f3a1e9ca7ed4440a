#pragma once

// The origami layer's drop shadow: the outline of the panels and the tab, blurred and offset.
// It is laid down first, into the cleared target, and the strip and the tab are drawn over
// it; where the strip's opaque pictures will lie it is not drawn at all. The outline is
// blurred at half a pixel per point, which is plenty for a soft shadow and keeps the blur
// cheap.

#include "app/windows/OrigamiFrame.h"

#include <QImage>

namespace OrigamiShadow {

// Draws the frame's shadow, if it has one, into a target that is still transparent wherever
// the frame draws (premultiplied ARGB32; its device pixel ratio gives the scale).
void render(const OrigamiFrame &frame, QImage &target);

} // namespace OrigamiShadow
