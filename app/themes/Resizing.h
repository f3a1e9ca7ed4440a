#pragma once

#include <QImage>

namespace Resizing {

// A new width x height pixel bitmap (each truncated) holding the image fitted inside, aspect
// kept, centred across and standing on the bottom edge; the rest is transparent. The image's
// size counts in points (pixels over its device pixel ratio). ARGB32 premultiplied.
QImage createImageForSize(const QImage &image, double width, double height);

} // namespace Resizing
