/*
 * Adds lines, curves, arcs, rectangles and ellipses to a QPainterPath, taking coordinates in user
 * space and storing them already mapped by the given transform. Arcs of every kind go through one
 * helper that turns them into cubic curves in user space and maps the control points. Calls that
 * continue from the current point do nothing while the path has none, and those that need it in
 * user space map it back through the inverse transform.
 */
#include "framework/GraphicsPath.h"

#include <cmath>
#include <numbers>

namespace GraphicsPath {

namespace {

constexpr qreal kTwoPi = 2 * std::numbers::pi;

// Appends an elliptical arc about `centre` from angle `start` through `sweep` (signed), split
// into curves of at most a quarter turn. The arc's start point is assumed to be in place.
void appendArcCurves(QPainterPath &path, const QTransform &m, QPointF centre, qreal rx, qreal ry,
                     qreal start, qreal sweep)
{
    // The small subtraction keeps rounding from adding a segment: a full turn gives exactly 4, not
    // 5.
    const int segments = std::max(1, int(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    const qreal step = sweep / segments;
    // The control point distance for an arc of angle step, about 0.5523 of the radius for a
    // quarter turn. A negative sweep makes k negative too, which turns the tangents to point the
    // other way.
    const qreal k = 4.0 / 3.0 * std::tan(step / 4);
    qreal a = start;
    for (int i = 0; i < segments; ++i) {
        const qreal b = a + step;
        const QPointF p0(centre.x() + rx * std::cos(a), centre.y() + ry * std::sin(a));
        const QPointF p3(centre.x() + rx * std::cos(b), centre.y() + ry * std::sin(b));
        const QPointF c1(p0.x() - k * rx * std::sin(a), p0.y() + k * ry * std::cos(a));
        const QPointF c2(p3.x() + k * rx * std::sin(b), p3.y() - k * ry * std::cos(b));
        // Mapping the control points is enough, since an affine transform of a Bezier curve is the
        // curve of its transformed points.
        path.cubicTo(m.map(c1), m.map(c2), m.map(p3));
        a = b;
    }
}

} // namespace

bool hasCurrentPoint(const QPainterPath &path)
{
    // Counts elements instead of asking isEmpty(), which is also true for a path holding a single
    // moveTo; a line may follow such a point.
    return path.elementCount() > 0;
}

QPointF currentPoint(const QPainterPath &path, const QTransform &transform)
{
    bool invertible = false;
    const QTransform inverse = transform.inverted(&invertible);
    // Gives (0, 0) in both cases, so callers cannot tell them from a real point at the origin.
    if (!hasCurrentPoint(path) || !invertible)
        return {};
    return inverse.map(path.currentPosition());
}

void moveToPoint(QPainterPath &path, const QTransform &transform, qreal x, qreal y)
{
    path.moveTo(transform.map(QPointF(x, y)));
}

void addLineToPoint(QPainterPath &path, const QTransform &transform, qreal x, qreal y)
{
    if (hasCurrentPoint(path))
        path.lineTo(transform.map(QPointF(x, y)));
}

void addCurveToPoint(QPainterPath &path, const QTransform &transform, qreal c1x, qreal c1y,
                     qreal c2x, qreal c2y, qreal x, qreal y)
{
    if (hasCurrentPoint(path))
        path.cubicTo(transform.map(QPointF(c1x, c1y)), transform.map(QPointF(c2x, c2y)),
                     transform.map(QPointF(x, y)));
}

void addArc(QPainterPath &path, const QTransform &transform, qreal x, qreal y, qreal radius,
            qreal startAngle, qreal endAngle, bool clockwise)
{
    qreal sweep = endAngle - startAngle;
    // Brings the sweep into the asked direction, at most one full turn. From 3 pi / 2 to 0 the
    // difference is -3 pi / 2, which becomes pi / 2. The clockwise branch mirrors this: from 0 to
    // pi / 2 it goes -3 pi / 2. Equal angles stay at zero.
    if (!clockwise) {
        if (sweep < 0)
            sweep = std::fmod(sweep, kTwoPi) + kTwoPi;
        sweep = std::min(sweep, kTwoPi);
    } else {
        if (sweep > 0)
            sweep = std::fmod(sweep, kTwoPi) - kTwoPi;
        sweep = std::max(sweep, -kTwoPi);
    }
    const QPointF start = transform.map(
        QPointF(x + radius * std::cos(startAngle), y + radius * std::sin(startAngle)));
    // An existing subpath is joined to the arc by a straight line; an empty path starts at the
    // arc.
    if (hasCurrentPoint(path))
        path.lineTo(start);
    else
        path.moveTo(start);
    if (sweep != 0 && radius != 0)
        appendArcCurves(path, transform, QPointF(x, y), radius, radius, startAngle, sweep);
}

void addArcToPoint(QPainterPath &path, const QTransform &transform, qreal x1, qreal y1, qreal x2,
                   qreal y2, qreal radius)
{
    if (!hasCurrentPoint(path))
        return;
    bool invertible = false;
    const QTransform inverse = transform.inverted(&invertible);
    const QPointF corner(x1, y1);
    if (!invertible) {
        path.lineTo(transform.map(corner));
        return;
    }
    // The circle has to be fitted in user space, but the path stores mapped points.
    const QPointF p0 = inverse.map(path.currentPosition());
    const QPointF d1 = p0 - corner;
    const QPointF d2 = QPointF(x2, y2) - corner;
    const qreal len1 = std::hypot(d1.x(), d1.y());
    const qreal len2 = std::hypot(d2.x(), d2.y());
    const qreal cross = d1.x() * d2.y() - d1.y() * d2.x();
    // With no radius, coinciding points or a straight line there is no corner to round, so a line
    // to the corner is all that is added. Scaling the tolerance by both lengths makes it a limit
    // on the angle, whatever the size of the drawing.
    if (radius <= 0 || len1 == 0 || len2 == 0 || std::abs(cross) <= 1e-12 * len1 * len2) {
        path.lineTo(transform.map(corner));
        return;
    }
    const QPointF u1 = d1 / len1;
    const QPointF u2 = d2 / len2;
    const qreal cosTheta = std::clamp(u1.x() * u2.x() + u1.y() * u2.y(), -1.0, 1.0);
    const qreal half = std::acos(cosTheta) / 2; // in (0, pi/2): the points are not collinear
    // From (0, 0) with corner (10, 0), second point (10, 10) and radius 2, half is pi / 4 and the
    // distance 2. The arc then runs from (8, 0) to (10, 2) about (8, 2), and the path ends there,
    // not at the second point.
    const qreal tangentDistance = radius / std::tan(half);
    const QPointF t1 = corner + u1 * tangentDistance;
    const QPointF t2 = corner + u2 * tangentDistance;
    QPointF bisector = u1 + u2;
    bisector /= std::hypot(bisector.x(), bisector.y());
    const QPointF centre = corner + bisector * (radius / std::sin(half));

    path.lineTo(transform.map(t1));
    const qreal a1 = std::atan2(t1.y() - centre.y(), t1.x() - centre.x());
    const qreal a2 = std::atan2(t2.y() - centre.y(), t2.x() - centre.x());
    qreal sweep = a2 - a1;
    // atan2 jumps at pi, so the raw difference may go the long way round. From 3 pi / 4 to -3 pi /
    // 4 it is -3 pi / 2, which is corrected to pi / 2.
    if (sweep > std::numbers::pi)
        sweep -= kTwoPi;
    else if (sweep < -std::numbers::pi)
        sweep += kTwoPi;
    appendArcCurves(path, transform, centre, radius, radius, a1, sweep);
}

void addRect(QPainterPath &path, const QTransform &transform, const QRectF &rect)
{
    // The corners are mapped one by one, so a rotated or skewed transform gives the proper
    // quadrilateral.
    path.moveTo(transform.map(QPointF(rect.left(), rect.top())));
    path.lineTo(transform.map(QPointF(rect.right(), rect.top())));
    path.lineTo(transform.map(QPointF(rect.right(), rect.bottom())));
    path.lineTo(transform.map(QPointF(rect.left(), rect.bottom())));
    path.closeSubpath();
}

void addEllipseInRect(QPainterPath &path, const QTransform &transform, const QRectF &rect)
{
    const QPointF centre = rect.center();
    const qreal rx = rect.width() / 2;
    const qreal ry = rect.height() / 2;
    // The helper expects its start point to be in place; this is the one at angle 0.
    path.moveTo(transform.map(QPointF(centre.x() + rx, centre.y())));
    appendArcCurves(path, transform, centre, rx, ry, 0, kTwoPi);
    path.closeSubpath();
}

void closeSubpath(QPainterPath &path)
{
    if (hasCurrentPoint(path))
        path.closeSubpath();
}

} // namespace GraphicsPath
