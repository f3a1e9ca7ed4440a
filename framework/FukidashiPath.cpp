/*
 * Adds rounded rectangles and speech balloons to a context's current path. The four balloon
 * functions differ only in the Pointer value they pass to addBalloon(), which walks the outline
 * once and inserts the pointer's two sides on the chosen edge. Without a tip it falls back to
 * addRoundedRectToPath(), which shares its outline with DrawUtils. Nothing is painted here.
 */
#include "framework/FukidashiPath.h"

#include "framework/DrawUtils_p.h"
#include "framework/GraphicsContext.h"

namespace {

// The edge that carries the pointer. LeftAtZero is walked like Left, with the pointer's base at x
// = 0 instead of the rectangle's minimum x.
enum class Pointer { Top, Right, Left, LeftAtZero };

// The corners are circular with radius ovalWidth; for a balloon ovalHeight is only tested against
// 0. The pointer's base, b to each side of the tip's coordinate, should fit between the two corner
// arcs, or the outline doubles back on itself.
void addBalloon(GraphicsContext &c, const QRectF &rect, qreal ovalWidth, qreal ovalHeight,
                const QPointF &tip, qreal b, Pointer pointer)
{
    // Both coordinates must be exactly 0, so a tip at (0, 5) still gets a pointer.
    if (tip.x() == 0 && tip.y() == 0) {
        addRoundedRectToPath(c, rect, ovalWidth, ovalHeight);
        return;
    }
    if (ovalWidth == 0 || ovalHeight == 0) {
        c.addRect(rect);
        return;
    }
    const qreal minX = rect.x(), minY = rect.y();
    const qreal maxX = rect.x() + rect.width(), maxY = rect.y() + rect.height();
    const qreal midY = minY + rect.height() / 2;
    const qreal r = ovalWidth;

    c.saveGState();
    // A right pointer lies on the edge where the walk begins and ends. Starting at the far end of
    // its base lets the last lines below draw the pointer and return to this point without
    // retracing the edge.
    if (pointer == Pointer::Right)
        c.moveToPoint(maxX, tip.y() + b);
    else
        c.moveToPoint(maxX, midY);
    c.addArcToPoint(maxX, maxY, maxX - r, maxY, r);
    c.addArcToPoint(minX, maxY, minX, midY, r);
    if (pointer == Pointer::Left || pointer == Pointer::LeftAtZero) {
        // When the rectangle's minimum x is 0, both left variants give the same outline.
        const qreal baseX = pointer == Pointer::Left ? minX : 0;
        // This edge is walked from maximum to minimum y, so the base point at tip.y() + b comes
        // first.
        c.addLineToPoint(baseX, tip.y() + b);
        c.addLineToPoint(tip.x(), tip.y());
        c.addLineToPoint(baseX, tip.y() - b);
    }
    c.addArcToPoint(minX, minY, maxX - r, minY, r);
    if (pointer == Pointer::Top) {
        // Here x increases along the walk. A tip at (50, -8) with b = 6 gives a base from 44 to 56
        // on the edge.
        c.addLineToPoint(tip.x() - b, minY);
        c.addLineToPoint(tip.x(), tip.y());
        c.addLineToPoint(tip.x() + b, minY);
    }
    c.addArcToPoint(maxX, minY, maxX, midY, r);
    if (pointer == Pointer::Right) {
        c.addLineToPoint(maxX, tip.y() - b);
        c.addLineToPoint(tip.x(), tip.y());
        c.addLineToPoint(maxX, tip.y() + b);
    }
    // For the top and left pointers this draws the rest of the maximum-x edge up to midY; for the
    // right one the path is already back at its start.
    c.closePath();
    c.restoreGState();
}

} // namespace

void addRoundedRectToPath(GraphicsContext &context, const QRectF &rect, qreal ovalWidth,
                          qreal ovalHeight)
{
    // Only an exact 0 is diverted, which keeps the divisions in the outline defined; an oval of
    // 0.5 is still rounded.
    if (ovalWidth == 0 || ovalHeight == 0) {
        context.addRect(rect);
        return;
    }
    drawutils::addRoundedRectOutline(context, rect, ovalWidth, ovalHeight);
}

void addFukidashiRoundedRectFromTopToPath(GraphicsContext &context, const QRectF &rect,
                                          qreal ovalWidth, qreal ovalHeight, const QPointF &tip,
                                          qreal halfWidth)
{
    addBalloon(context, rect, ovalWidth, ovalHeight, tip, halfWidth, Pointer::Top);
}

void addFukidashiRoundedRectFromRightToPath(GraphicsContext &context, const QRectF &rect,
                                            qreal ovalWidth, qreal ovalHeight, const QPointF &tip,
                                            qreal halfWidth)
{
    addBalloon(context, rect, ovalWidth, ovalHeight, tip, halfWidth, Pointer::Right);
}

void addFukidashiRoundedRectFromLeftToPath(GraphicsContext &context, const QRectF &rect,
                                           qreal ovalWidth, qreal ovalHeight, const QPointF &tip,
                                           qreal halfWidth)
{
    addBalloon(context, rect, ovalWidth, ovalHeight, tip, halfWidth, Pointer::Left);
}

void addFukidashiRoundedRectToPathToRight(GraphicsContext &context, const QRectF &rect,
                                          qreal ovalWidth, qreal ovalHeight, const QPointF &tip,
                                          qreal halfWidth)
{
    addBalloon(context, rect, ovalWidth, ovalHeight, tip, halfWidth, Pointer::LeftAtZero);
}
