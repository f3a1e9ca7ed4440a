#pragma once

// Draws an origami frame with QPainter, every panel under its full projective transform. Slow
// (the raster engine divides per pixel) but straightforward: the yardstick for the banded
// renderer.

#include "app/windows/OrigamiFrame.h"

#include <QImage>

namespace OrigamiReferenceRenderer {

// Draws over what the target holds; its device pixel ratio gives the scale.
void render(const OrigamiFrame &frame, QImage &target);

} // namespace OrigamiReferenceRenderer
