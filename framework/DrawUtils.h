#pragma once

#include "framework/Color.h"
#include "framework/OrvikGlobal.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

class GraphicsContext;

// Recurring bits of drawing. Members without a context argument draw into the current context
// (GraphicsContext::current()) and do nothing when there is none. Each drawing member saves and
// restores the graphics state it changes; the outline members only add to a path.
// Gradients are vertical: the first colour lies on the rectangle's minimum-y edge.
class ORVIK_EXPORT DrawUtils {
public:
    DrawUtils() = delete;

    // From 0 to 0.5 the first to the second colour, then from the third to the fourth; clipped.
    static void drawGlassGradientInRect(const QRectF &rect, const Color &fromColor,
                                        const Color &midColor, const Color &secondMidColor,
                                        const Color &toColor);
    // From 0 to 0.5 the first to the second colour, then the third from 0.51 on; clipped.
    static void drawGradientInRect(const QRectF &rect, const Color &fromColor,
                                   const Color &midColor, const Color &toColor);
    // As drawGradientInRect with three colours, but across the whole clipping region's width.
    static void drawGradientInRectNoClip(const QRectF &rect, const Color &fromColor,
                                         const Color &midColor, const Color &toColor);
    static void drawGradientInRectNoClip(const QRectF &rect, const Color &fromColor,
                                         const Color &toColor);
    // Unclipped, in the given context, with the blend mode the caller set.
    static void drawGradientInRect(const QRectF &rect, const Color &fromColor,
                                   const Color &toColor, GraphicsContext &context);
    // Clipped; with a highlight colour, a line of width 2 along the minimum-y edge, of which the
    // clip keeps the inner half.
    static void drawGradientInRectHighlightColor(const QRectF &rect, const Color &fromColor,
                                                 const Color &toColor,
                                                 const Color *highlightColor);
    // Multiplied onto what is drawn, between two points, unclipped.
    static void drawShadowGradientInRect(const QPointF &start, const Color &fromColor,
                                         const QPointF &end, const Color &toColor);
    // Keeps what is drawn up to the line through `start`, fades it out toward the line through
    // `end` and erases it beyond, across the whole clipping region.
    static void eraseEdgeFrom(const QPointF &start, const QPointF &end);

    // A closed rounded rectangle from the middle of the maximum-x edge, counter-clockwise with y
    // up, corners quarter ellipses of radii (ovalWidth, ovalHeight); a plain rectangle when an
    // oval size is below 1.
    static void addRoundedRectToPath(GraphicsContext &context, const QRectF &rect,
                                     qreal ovalWidth, qreal ovalHeight);
    // The same outline on a path, mapped by `transform`; a plain rectangle when an oval size
    // is 0 or below.
    static void addRoundedRectToCGPath(QPainterPath &path, const QTransform &transform,
                                       const QRectF &rect, qreal ovalWidth, qreal ovalHeight);
    // A button outline with an arrow tip at the middle of the maximum-x edge, one point higher
    // than the rectangle; not closed.
    static void addRoundedRectWithArrowToPath(GraphicsContext &context, const QRectF &rect);
    // A button outline with an arrow tip on the line x = 0; only the rectangle's size is used,
    // `offsetY` places it vertically; not closed.
    static void addBackButtonPathWithArrowToPath(GraphicsContext &context, const QRectF &rect,
                                                 qreal offsetY);

    // The alarm badge of the moment `timeInterval` seconds after 1 January 2001 00:00 GMT: the
    // badge picture scaled to `size`, the date and the time of the current locale. The context's
    // user space has its origin at the top left, y down. Texts too wide for their boxes are set
    // smaller, down to 6 points, and clipped beyond that.
    static void drawAlarmForTimeInterval(double timeInterval, const QSizeF &size,
                                         GraphicsContext &context);
};
