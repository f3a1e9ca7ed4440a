#pragma once

#include "framework/OrvikGlobal.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QTransform>

// Path building with the drawing platform's rules, on a QPainterPath. Every point is given in
// the coordinates before `transform` and stored after it; arcs are turned into cubic curves
// before they are mapped, so a non-uniform transform gives elliptical arcs.
// Lines, curves and arcs need a current point (a path that is not empty); without one they are
// ignored, except addArc, which then starts a new subpath.
namespace GraphicsPath {

ORVIK_EXPORT bool hasCurrentPoint(const QPainterPath &path);
// The current point in the coordinates before `transform`; (0, 0) when there is none or the
// transform cannot be inverted.
ORVIK_EXPORT QPointF currentPoint(const QPainterPath &path, const QTransform &transform);

ORVIK_EXPORT void moveToPoint(QPainterPath &path, const QTransform &transform, qreal x, qreal y);
ORVIK_EXPORT void addLineToPoint(QPainterPath &path, const QTransform &transform, qreal x, qreal y);
ORVIK_EXPORT void addCurveToPoint(QPainterPath &path, const QTransform &transform, qreal c1x,
                                  qreal c1y, qreal c2x, qreal c2y, qreal x, qreal y);

// A circular arc about (x, y); angles in radians, counter-clockwise when y points up unless
// `clockwise`. A line joins the current point to the arc's start.
ORVIK_EXPORT void addArc(QPainterPath &path, const QTransform &transform, qreal x, qreal y,
                         qreal radius, qreal startAngle, qreal endAngle, bool clockwise);

// The arc of `radius` tangent to the line from the current point to (x1, y1) and to the line
// from (x1, y1) to (x2, y2), with a line from the current point to its first tangent point.
// Coincident or collinear points and a radius of 0 give a line to (x1, y1).
ORVIK_EXPORT void addArcToPoint(QPainterPath &path, const QTransform &transform, qreal x1,
                                qreal y1, qreal x2, qreal y2, qreal radius);

// Closed subpaths: the rectangle from its origin counter-clockwise (y up), the ellipse from
// the middle of its maximum-x edge counter-clockwise.
ORVIK_EXPORT void addRect(QPainterPath &path, const QTransform &transform, const QRectF &rect);
ORVIK_EXPORT void addEllipseInRect(QPainterPath &path, const QTransform &transform,
                                   const QRectF &rect);

ORVIK_EXPORT void closeSubpath(QPainterPath &path);

} // namespace GraphicsPath
