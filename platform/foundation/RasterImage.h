#pragma once

// Decoding pictures that come from other programs: raster formats only (vector formats may
// refer to other files), and no more pixels than a large photograph has.

#include <QByteArray>
#include <QImage>

namespace platform {

inline constexpr qint64 MaxRasterImagePixels = qint64(100) * 1000 * 1000;

// A null image when the bytes are no raster picture or one larger than maxPixels.
QImage decodeRasterImage(const QByteArray &bytes, qint64 maxPixels = MaxRasterImagePixels);

} // namespace platform
