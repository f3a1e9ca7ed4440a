#pragma once

// One drawing of a note's tab into a bitmap at a device pixel ratio: the soft shadow and
// hairline of the open note's outline, then the theme's art for the edge. Geometry is y-up,
// in points of the tab view.

#include "app/themes/Theme.h"
#include "framework/Color.h"
#include "framework/GraphicsContext.h"

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include <cmath>
#include <optional>

struct TabDrawing {
    Theme *theme = nullptr;
    long anchor = 0;
    QSizeF size;                             // the view's bounds
    double devicePixelRatio = 1;
    std::optional<QRectF> clip;              // the screen's frame, for a collapsed tab
    std::optional<QPainterPath> combinedMask;
};

inline QImage drawTab(const TabDrawing &d)
{
    const QSize pixels(int(std::ceil(d.size.width() * d.devicePixelRatio)), int(std::ceil(d.size.height() * d.devicePixelRatio)));
    QImage image(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        GraphicsContext context(image);
        context.scaleCTM(d.devicePixelRatio, d.devicePixelRatio);
        if (d.clip)
            context.clipToRect(*d.clip);
        if (d.combinedMask && !d.combinedMask->isEmpty()) {
            // The shadow falls outside the outline only: the fill under it is cleared again.
            // Shadow sizes count in device pixels, so they are scaled to stay 5 points.
            const Color shade = Color::calibratedWhite(0, 0.7);
            context.saveGState();
            context.setFillColor(shade);
            context.setShadowWithColor(QSizeF(0, 0), 5 * d.devicePixelRatio, shade);
            context.addPath(*d.combinedMask);
            context.fillPath();
            context.setShadowWithColor(QSizeF(0, 0), 0, std::nullopt);
            context.setBlendMode(GraphicsContext::BlendMode::Clear);
            context.addPath(*d.combinedMask);
            context.fillPath();
            context.setBlendMode(GraphicsContext::BlendMode::Normal);
            context.setStrokeColor(Color::calibratedWhite(0, 0.1));
            context.setLineWidth(1);
            context.addPath(*d.combinedMask);
            context.strokePath();
            context.restoreGState();
        }
        if (d.theme) {
            context.saveGState();
            d.theme->drawForAnchor(d.anchor, QRectF(QPointF(0, 0), d.size), context);
            context.restoreGState();
        }
    }
    image.setDevicePixelRatio(d.devicePixelRatio);
    return image;
}
