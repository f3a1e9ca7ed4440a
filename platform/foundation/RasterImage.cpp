/*
 * Decodes an in-memory picture, checking its detected format and its announced size before any
 * pixels are decoded.
 */
#include "platform/foundation/RasterImage.h"

#include <QBuffer>
#include <QImageReader>

namespace platform {

QImage decodeRasterImage(const QByteArray &bytes, qint64 maxPixels)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    const QByteArray format = reader.format().toLower();
    if (format.isEmpty() || format.startsWith("svg"))
        return {};
    const QSize size = reader.size();
    // Widened before multiplying: 50000 by 50000 is 2.5 billion, more than an int holds.
    if (size.isValid() && qint64(size.width()) * size.height() > maxPixels)
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

} // namespace platform
