#pragma once

#include "framework/GraphicsContext.h"
#include "framework/OrvikGlobal.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

// An image under its mobile name: a wrapper around one image (a QImage whose device pixel
// ratio gives its size in points) that draws into the current graphics context. A wrapper
// without an image has zero size and draws nothing.
class ORVIK_EXPORT UIImage {
public:
    UIImage() = default;
    // The image read from the file; none when it cannot be read.
    explicit UIImage(const QString &path);

    // The image of that name among the application's resources: the name as given or with an
    // image extension, in the resource folder or its localised folder. None when there is no
    // such image; names leaving the resource folder are refused.
    static UIImage imageNamed(const QString &name);

    QImage image() const { return m_image; }
    void setImage(const QImage &image) { m_image = image; }

    // In points.
    QSizeF size() const;
    // The bitmap for the image's full size.
    QImage CGImage() const { return m_image; }

    // The whole image scaled into the rectangle, source-over at full opacity.
    void drawInRect(const QRectF &rect) const;
    // The image at its size with its bottom-left corner at the point, source-over.
    void drawAtPoint(const QPointF &point) const;
    // As drawAtPoint with alpha as the opacity. The blend mode is ignored: the drawing is
    // always source-over.
    void drawAtPoint(const QPointF &point, GraphicsContext::BlendMode blendMode, qreal alpha) const;

private:
    void draw(const QRectF &rect, qreal alpha) const;

    QImage m_image;
};
