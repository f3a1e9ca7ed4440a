#pragma once

#include "framework/OrvikGlobal.h"

#include <QPointF>
#include <QRectF>

class GraphicsContext;

// Outlines added to a context's current path: a rounded rectangle, and speech balloons, each a
// rounded rectangle (corner arcs of radius ovalWidth) with a triangular pointer on one edge
// whose apex is `tip` and whose base is 2 * halfWidth wide. A tip of exactly (0, 0) means no
// pointer: the plain rounded rectangle is added. An oval size of 0 gives the plain rectangle.

// As DrawUtils::addRoundedRectToPath, but falling back to the plain rectangle only when an
// oval size is 0.
ORVIK_EXPORT void addRoundedRectToPath(GraphicsContext &context, const QRectF &rect,
                                       qreal ovalWidth, qreal ovalHeight);

// Pointer on the minimum-y edge.
ORVIK_EXPORT void addFukidashiRoundedRectFromTopToPath(GraphicsContext &context, const QRectF &rect,
                                                       qreal ovalWidth, qreal ovalHeight,
                                                       const QPointF &tip, qreal halfWidth);
// Pointer on the maximum-x edge.
ORVIK_EXPORT void addFukidashiRoundedRectFromRightToPath(GraphicsContext &context, const QRectF &rect,
                                                         qreal ovalWidth, qreal ovalHeight,
                                                         const QPointF &tip, qreal halfWidth);
// Pointer on the minimum-x edge.
ORVIK_EXPORT void addFukidashiRoundedRectFromLeftToPath(GraphicsContext &context, const QRectF &rect,
                                                        qreal ovalWidth, qreal ovalHeight,
                                                        const QPointF &tip, qreal halfWidth);
// As the left balloon, but the pointer's base lies on the line x = 0 whatever the rectangle's
// minimum x.
ORVIK_EXPORT void addFukidashiRoundedRectToPathToRight(GraphicsContext &context, const QRectF &rect,
                                                       qreal ovalWidth, qreal ovalHeight,
                                                       const QPointF &tip, qreal halfWidth);
