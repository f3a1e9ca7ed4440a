/*
 * Paints the arrow as a triangle whose tip is the middle of the given rectangle. The upward arrow
 * is a gradient seen through a clip with two edge strokes, the downward one a flat fill with an
 * outline. Saving and restoring the graphics state keeps the clip, alpha and colours from leaking
 * to the caller.
 */
#include "framework/RBMenuArrow.h"

#include "framework/DrawUtils.h"
#include "framework/GraphicsContext.h"
#include "framework/RBMenuDrawing_p.h"

using menudrawing::grey;

namespace {

void addTriangle(GraphicsContext &context, QPointF a, QPointF b, QPointF c, bool close)
{
    context.moveToPoint(a.x(), a.y());
    context.addLineToPoint(b.x(), b.y());
    context.addLineToPoint(c.x(), c.y());
    if (close)
        context.closePath();
}

} // namespace

void RBMenuArrow::drawRect(GraphicsContext &context, const QRectF &rect) const
{
    const qreal cx = rect.width() / 2;
    const qreal cy = rect.height() / 2;
    context.saveGState();
    context.setAlpha(m_alpha);
    context.setShadowWithColor(QSizeF(0, 0), 0, std::nullopt);
    if (m_isTop) {
        context.beginPath();
        addTriangle(context, {cx - 11, cy + 12}, {cx, cy}, {cx + 11, cy + 12}, true);
        context.clip();
        GraphicsContext *previous = GraphicsContext::current();
        // DrawUtils takes no context argument and draws into the current one, so this context is
        // made current for the call and the former one put back.
        GraphicsContext::setCurrent(&context);
        DrawUtils::drawGradientInRect(rect, grey(112), grey(92), grey(92));
        GraphicsContext::setCurrent(previous);
        context.setLineWidth(0.5);
        context.beginPath();
        // Left open so that no stroke runs along the base, where the arrow meets the row. The
        // triangle's clip still applies to both strokes.
        addTriangle(context, {cx - 11, cy + 11}, {cx, cy}, {cx + 11, cy + 11}, false);
        context.setStrokeColor(grey(60));
        context.strokePath();
        context.beginPath();
        addTriangle(context, {cx - 11, cy + 12}, {cx, cy + 1}, {cx + 11, cy + 12}, false);
        context.setStrokeColor(grey(160));
        context.strokePath();
    } else {
        // Fill and outline each build the path afresh, the outline last so that the fill does not
        // cover it.
        for (const bool fill : {true, false}) {
            context.beginPath();
            addTriangle(context, {cx - 11, cy - 11}, {cx, cy}, {cx + 11, cy - 11}, true);
            if (fill) {
                context.setFillColor(grey(16));
                context.fillPath();
            } else {
                context.setStrokeColor(grey(50));
                context.strokePath();
            }
        }
    }
    context.restoreGState();
}
