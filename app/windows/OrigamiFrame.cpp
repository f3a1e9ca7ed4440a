#include "app/windows/OrigamiFrame.h"

#include <cmath>

QPolygonF OrigamiPanelFrame::outline() const
{
    const QTransform h = homography();
    return h.map(QPolygonF(QRectF(QPointF(0, 0), size)));
}

namespace {

// From the layer's flipped space into the window (points, y down).
QMatrix4x4 layerToWindow(const OrigamiLayer &layer, const QSizeF &windowSize)
{
    const QRectF frame = layer.frame();
    const QPointF move = layer.translation();
    // The layer's top edge (y = 0 inside it) is its frame's maximum y in the window's y-up space.
    QMatrix4x4 toWindow;
    toWindow.translate(float(frame.x() + move.x()), float(windowSize.height() - (frame.y() + move.y() + frame.height())));
    return toWindow;
}

} // namespace

OrigamiFrame OrigamiFrame::fromLayer(const OrigamiLayer &layer, const QSizeF &windowSize)
{
    OrigamiFrame f;
    f.windowSize = windowSize;
    f.shadow = layer.shadow();
    const QSizeF bounds = layer.boundsSize();
    const QMatrix4x4 toWindow = layerToWindow(layer, windowSize);
    f.layerRect = toWindow.mapRect(QRectF(QPointF(0, 0), bounds));

    // The sublayer transform acts about the centre of the current bounds, so the vanishing
    // point follows the shrinking frame.
    QMatrix4x4 sublayers = toWindow;
    sublayers.translate(float(bounds.width() / 2), float(bounds.height() / 2));
    sublayers *= layer.sublayerTransform();
    sublayers.translate(float(-bounds.width() / 2), float(-bounds.height() / 2));

    const double now = layer.now();
    QMatrix4x4 chain; // panel i in the layer's space
    for (const auto &panel : layer.transformLayers()) {
        chain *= panel->localToSuperlayer(now);
        const OrigamiImageLayer &picture = panel->imageLayer();
        OrigamiPanelFrame p;
        p.world = sublayers * chain;
        p.world.translate(float(picture.offset().x()), float(picture.offset().y()));
        p.size = picture.bounds;
        p.horizontal = panel->horizontal();
        p.contents = picture.contents;
        p.source = picture.contentsRect;
        p.whiteBackground = picture.whiteBackground;
        const OrigamiShadingRamp ramp = OrigamiShading::rampForImageName(panel->shadowLayer().imageName);
        const double opacity = panel->shadowLayer().opacity;
        p.shading = OrigamiShadingRamp{ramp.atHinge * opacity, ramp.atFarEnd * opacity};
        f.panels.push_back(std::move(p));
    }

    if (const OrigamiHeaderLayer *tab = layer.headerLayer()) {
        f.tabImage = tab->contents;
        // Flat at z = 0, so the perspective leaves it where it is.
        f.tabRect = toWindow.mapRect(tab->contentsFrame());
    }
    return f;
}

QRectF OrigamiFrame::bounds() const
{
    QRectF area;
    for (const OrigamiPanelFrame &panel : panels)
        area |= panel.outline().boundingRect();
    if (!tabImage.isNull())
        area |= tabRect;
    if (shadow && !area.isEmpty()) {
        // The blur spreads about twice the radius; one more point for the sampling.
        const double spread = 2 * shadow->radius + 1;
        area |= area.translated(shadow->offset).adjusted(-spread, -spread, spread, spread);
    }
    area &= QRectF(QPointF(0, 0), windowSize);
    return clip ? area & *clip : area;
}

QRect OrigamiFrame::deviceClip(const QImage &target) const
{
    const QRect all = target.rect();
    if (!clip)
        return all;
    const double dpr = target.devicePixelRatio();
    const QRectF c(clip->x() * dpr, clip->y() * dpr, clip->width() * dpr, clip->height() * dpr);
    const int left = int(std::ceil(c.left() - 0.5)), top = int(std::ceil(c.top() - 0.5));
    const int right = int(std::ceil(c.right() - 0.5)), bottom = int(std::ceil(c.bottom() - 0.5));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).intersected(all);
}
