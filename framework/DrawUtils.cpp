/*
 * Paints linear gradients, edge fades and shadows into a graphics context and adds button and
 * rounded-rectangle outlines to paths. The rectangle gradients describe their stops in a
 * GradientSpec and pass it to drawVerticalGradient(), which brackets drawGradient() with a save
 * and restore of the state. Functions that need more steps under the same state, or free end
 * points, do that bracketing themselves. The outline functions paint nothing; the caller fills,
 * strokes or clips with the path afterwards.
 */
#include "framework/DrawUtils.h"
#include "framework/DrawUtils_p.h"

#include "framework/CGColorAdditions.h"
#include "framework/GraphicsContext.h"
#include "framework/GraphicsPath.h"

#include <cmath>
#include <optional>

namespace {

// A colour's four RGB components taken as they are into device RGB.
Color deviceColor(const Color &color)
{
    // Indexes 0 to 3 are read as red, green, blue and alpha, which presumes that CGColor() returns
    // a colour in an RGB space.
    const Color rgb = CGColorAdditions::CGColor(color);
    return Color::deviceRGB(rgb.component(0), rgb.component(1), rgb.component(2), rgb.component(3));
}

// One gradient's stops and drawing state. Colours and locations pair up by index, so both lists
// need the same length. Callers fill it with positional braces, so reordering the fields would
// change or break each call.
struct GradientSpec {
    QList<Color> colors;
    QList<qreal> locations;
    std::optional<GraphicsContext::BlendMode> blendMode; // none leaves the caller's
    bool clipToRect = false;
};

// Leaves the blend mode and the clip changed in the context, so a caller has to save the state
// before and restore it after. The clip rectangle matters only when the spec asks for clipping.
void drawGradient(GraphicsContext &context, const GradientSpec &spec, const QPointF &start,
                  const QPointF &end, const QRectF &clipRect)
{
    GraphicsContext::Gradient gradient;
    for (const Color &color : spec.colors)
        gradient.colors.append(deviceColor(color));
    gradient.locations = spec.locations;
    if (spec.blendMode)
        context.setBlendMode(*spec.blendMode);
    if (spec.clipToRect)
        context.clipToRect(clipRect);
    // Options of 0 request no extension, so even an unclipped gradient paints only the band
    // between the lines through start and end.
    context.drawLinearGradient(gradient, start, end, 0);
}

// Both end points share the rectangle's x, which makes the gradient vertical. The rectangle's
// width has an effect only through the clip; without one the band runs on to both sides.
void drawVerticalGradient(GraphicsContext *context, const QRectF &rect, const GradientSpec &spec)
{
    if (!context)
        return;
    context->saveGState();
    drawGradient(*context, spec, QPointF(rect.x(), rect.y()), QPointF(rect.x(), rect.bottom()), rect);
    context->restoreGState();
}

constexpr auto kNormal = GraphicsContext::BlendMode::Normal;

} // namespace

namespace drawutils {

// Neither oval size may be 0, since both are divisors; the callers divert such sizes to a plain
// rectangle. For a 100 by 40 rectangle with ovals of 10, fw is 10 and fh is 4, so the start point
// (10, 2) lands 100 across and 20 up from the rectangle's origin.
void addRoundedRectOutline(GraphicsContext &context, const QRectF &rect, qreal ovalWidth,
                           qreal ovalHeight)
{
    // Arcs of radius 1 in a space scaled by the oval sizes give elliptical corners; the path is
    // kept in device space, so the subpath stays put when the state is restored.
    context.saveGState();
    // The translation has to come before the scale; in the other order the rectangle's origin
    // would be multiplied by the oval sizes too.
    context.translateCTM(rect.x(), rect.y());
    context.scaleCTM(ovalWidth, ovalHeight);
    const qreal fw = rect.width() / ovalWidth;
    const qreal fh = rect.height() / ovalHeight;
    // Starting in the middle of an edge gives the first arc a straight run to its corner. Each arc
    // call then rounds the corner given by its first point and heads toward its second.
    context.moveToPoint(fw, fh / 2);
    context.addArcToPoint(fw, fh, fw / 2, fh, 1);
    context.addArcToPoint(0, fh, 0, fh / 2, 1);
    context.addArcToPoint(0, 0, fw / 2, 0, 1);
    context.addArcToPoint(fw, 0, fw, fh / 2, 1);
    // Closing draws the remaining part of the maximum-x edge, from the last corner back to the
    // start.
    context.closePath();
    context.restoreGState();
}

} // namespace drawutils

// Two stops share location 0.5, which gives a hard edge instead of a blend: in a rectangle 40 high
// the colour jumps from midColor to secondMidColor 20 from the start.
void DrawUtils::drawGlassGradientInRect(const QRectF &rect, const Color &fromColor,
                                        const Color &midColor, const Color &secondMidColor,
                                        const Color &toColor)
{
    drawVerticalGradient(GraphicsContext::current(), rect,
                         {{fromColor, midColor, secondMidColor, toColor}, {0, 0.5, 0.5, 1.0}, kNormal, true});
}

// toColor fills the last two stops, so the part from 0.51 on is a flat colour. The change from
// midColor takes 0.01 of the height, 1 unit in a rectangle 100 high.
void DrawUtils::drawGradientInRect(const QRectF &rect, const Color &fromColor,
                                   const Color &midColor, const Color &toColor)
{
    drawVerticalGradient(GraphicsContext::current(), rect,
                         {{fromColor, midColor, toColor, toColor}, {0, 0.5, 0.51, 1.0}, kNormal, true});
}

void DrawUtils::drawGradientInRectNoClip(const QRectF &rect, const Color &fromColor,
                                         const Color &midColor, const Color &toColor)
{
    drawVerticalGradient(GraphicsContext::current(), rect,
                         {{fromColor, midColor, toColor, toColor}, {0, 0.5, 0.51, 1.0}, kNormal, false});
}

void DrawUtils::drawGradientInRectNoClip(const QRectF &rect, const Color &fromColor,
                                         const Color &toColor)
{
    drawVerticalGradient(GraphicsContext::current(), rect,
                         {{fromColor, toColor}, {0, 1.0}, kNormal, false});
}

// The missing blend mode keeps the caller's setting, unlike the other overloads, which set Normal.
// The current context is not consulted.
void DrawUtils::drawGradientInRect(const QRectF &rect, const Color &fromColor,
                                   const Color &toColor, GraphicsContext &context)
{
    drawVerticalGradient(&context, rect, {{fromColor, toColor}, {0, 1.0}, std::nullopt, false});
}

// Does its own save and restore instead of using drawVerticalGradient(), because the highlight
// line has to be stroked while the clip set by drawGradient() is still in force.
void DrawUtils::drawGradientInRectHighlightColor(const QRectF &rect, const Color &fromColor,
                                                 const Color &toColor,
                                                 const Color *highlightColor)
{
    GraphicsContext *context = GraphicsContext::current();
    if (!context)
        return;
    context->saveGState();
    drawGradient(*context, {{fromColor, toColor}, {0, 1.0}, kNormal, true},
                 QPointF(rect.x(), rect.y()), QPointF(rect.x(), rect.bottom()), rect);
    if (highlightColor) {
        // The stroke is centred on the edge and covers rect.y() - 1 to rect.y() + 1; the clip cuts
        // off the half outside the rectangle.
        context->setLineWidth(2);
        context->setStrokeColor(CGColorAdditions::CGColor(*highlightColor));
        // A fresh path keeps the stroke to this one line.
        context->beginPath();
        context->moveToPoint(rect.x(), rect.y());
        context->addLineToPoint(rect.right(), rect.y());
        context->strokePath();
    }
    context->restoreGState();
}

void DrawUtils::drawShadowGradientInRect(const QPointF &start, const Color &fromColor,
                                         const QPointF &end, const Color &toColor)
{
    GraphicsContext *context = GraphicsContext::current();
    if (!context)
        return;
    context->saveGState();
    // The empty rectangle is ignored because the clip flag is false. Turning the flag on without
    // passing a real rectangle would clip the whole gradient away.
    drawGradient(*context, {{fromColor, toColor}, {0, 1.0}, GraphicsContext::BlendMode::Multiply, false},
                 start, end, {});
    context->restoreGState();
}

// Destination-in scales what is already drawn by the mask's alpha, so the black of the two stops
// never shows. Halfway between the points alpha is 0.5 and half of the drawing's opacity remains.
void DrawUtils::eraseEdgeFrom(const QPointF &start, const QPointF &end)
{
    GraphicsContext *context = GraphicsContext::current();
    if (!context)
        return;
    const GraphicsContext::Gradient mask{{Color::deviceRGB(0, 0, 0, 1), Color::deviceRGB(0, 0, 0, 0)},
                                         {0, 1.0}};
    context->saveGState();
    context->setBlendMode(GraphicsContext::BlendMode::DestinationIn);
    // The extension past the end carries alpha 0 onward, which erases everything beyond it; the
    // one before the start carries alpha 1, which leaves the drawing as it is.
    context->drawLinearGradient(mask, start, end,
                                GraphicsContext::DrawsBeforeStartLocation
                                    | GraphicsContext::DrawsAfterEndLocation);
    context->restoreGState();
}

// Sizes between 0 and 1 also give a plain rectangle here: an oval of 0.5 is rounded by
// addRoundedRectToCGPath() but not by this function.
void DrawUtils::addRoundedRectToPath(GraphicsContext &context, const QRectF &rect,
                                     qreal ovalWidth, qreal ovalHeight)
{
    if (ovalWidth < 1 || ovalHeight < 1) {
        context.addRect(rect);
        return;
    }
    drawutils::addRoundedRectOutline(context, rect, ovalWidth, ovalHeight);
}

void DrawUtils::addRoundedRectToCGPath(QPainterPath &path, const QTransform &transform,
                                       const QRectF &rect, qreal ovalWidth, qreal ovalHeight)
{
    // Oval sizes of 0 or below would divide by zero or mirror the outline.
    if (!(ovalWidth > 0) || !(ovalHeight > 0)) {
        // The negated comparisons bring NaN sizes here as well.
        GraphicsPath::addRect(path, transform, rect);
        return;
    }
    // QTransform applies the left factor first: scale, then move to the rectangle's origin, then
    // the caller's transform. With ovals of 10 and a rectangle at (20, 5) sized 100 by 40, the
    // start (10, 2) becomes (100, 20), then (120, 25), before `transform` maps it.
    const QTransform m = QTransform::fromScale(ovalWidth, ovalHeight)
                         * QTransform::fromTranslate(rect.x(), rect.y()) * transform;
    const qreal fw = rect.width() / ovalWidth;
    const qreal fh = rect.height() / ovalHeight;
    GraphicsPath::moveToPoint(path, m, fw, fh / 2);
    GraphicsPath::addArcToPoint(path, m, fw, fh, fw / 2, fh, 1);
    GraphicsPath::addArcToPoint(path, m, 0, fh, 0, fh / 2, 1);
    GraphicsPath::addArcToPoint(path, m, 0, 0, fw / 2, 0, 1);
    GraphicsPath::addArcToPoint(path, m, fw, 0, fw, fh / 2, 1);
    GraphicsPath::closeSubpath(path);
}

void DrawUtils::addRoundedRectWithArrowToPath(GraphicsContext &context, const QRectF &rect)
{
    const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    // The arrow's depth and the tip's height are rounded down to whole units. For a height of 30,
    // a is 10 and m is 15: the slopes begin 10 before the maximum-x edge and the tip lies at y +
    // 16, halfway between the outline's edges at y + 1 and y + 31.
    const qreal a = std::floor(h / 2.8);
    const qreal m = std::floor(h / 2);
    context.moveToPoint(x + w, y + m + 1);
    // The radii are fixed, 10 where the slopes meet the body and 5 at the two square corners, and
    // do not shrink with a small rectangle.
    context.addArcToPoint(x + w - a, y + h + 1, x, y + h + 1, 10);
    context.addArcToPoint(x, y + h + 1, x, y + 1, 5);
    context.addArcToPoint(x, y + 1, x + w - a, y + 1, 5);
    context.addArcToPoint(x + w - a, y + 1, x + w, y + m + 1, 10);
    context.addLineToPoint(x + w, y + m + 1);
}

void DrawUtils::addBackButtonPathWithArrowToPath(GraphicsContext &context, const QRectF &rect,
                                                 qreal offsetY)
{
    const qreal w = rect.width(), h = rect.height(), o = offsetY;
    const qreal a = std::floor(h / 2.8);
    // The offset is added after rounding, so a fractional offset moves the tip and both edges
    // alike. For height 30 and offset 1 the tip is at (0, 16) and the body runs from y = 1 to y =
    // 31.
    const qreal m = std::floor(h / 2) + o;
    context.moveToPoint(0, m);
    context.addArcToPoint(a, h + o, w, h + o, 7.5);
    context.addArcToPoint(w, h + o, w, o, 5);
    context.addArcToPoint(w, o, a, o, 5);
    context.addArcToPoint(a, o, 0, m, 7.5);
    context.addLineToPoint(0, m);
}
