/*
 * Fits an image into a transparent bitmap of a requested pixel size.
 */
#include "app/themes/Resizing.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Resizing {

QImage createImageForSize(const QImage &image, double width, double height)
{
    const int w = int(std::clamp(std::trunc(width), 0.0, 32768.0));
    const int h = int(std::clamp(std::trunc(height), 0.0, 32768.0));
    QImage bitmap(w, h, QImage::Format_ARGB32_Premultiplied);
    // A zero width or height ends here too.
    if (bitmap.isNull())
        return {};
    bitmap.fill(Qt::transparent);
    const QSizeF size = image.deviceIndependentSize();
    // A null image still gives a blank bitmap of the requested size.
    if (image.isNull() || size.isEmpty())
        return bitmap;
    // The tighter side decides: 200 by 100 points into 50 by 50 gives 0.25, drawn 50 by 12.5 from
    // row 37.5.
    const double f = std::min(w / size.width(), h / size.height());
    const double drawnWidth = size.width() * f, drawnHeight = size.height() * f;
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Bottom-aligned: in Qt's top-down rows the image starts h - drawnHeight from the top.
    painter.drawImage(QRectF((w - drawnWidth) / 2, h - drawnHeight, drawnWidth, drawnHeight), image);
    painter.end();
    return bitmap;
}

} // namespace Resizing
