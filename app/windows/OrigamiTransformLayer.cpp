/*
 * Builds the hinged strips of a folded note and computes their placement at a given time. The two
 * factories cut a strip from the snapshot, set its hinge and pick its shading. setProgress() then
 * turns the strip and darkens it, while an optional spring animation changes the transform that is
 * shown but leaves the model value alone. localToSuperlayer() joins position, shown transform and
 * anchor into the matrix for the parent's space.
 */
#include "app/windows/OrigamiTransformLayer.h"

#include <QEasingCurve>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The spring's timing curve: its first control point lies above 1, so the value overshoots.
const QEasingCurve &springCurve()
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.8, 2.3), QPointF(0.6, 0.5), QPointF(1, 1));
        return c;
    }();
    return curve;
}

// The part of the bitmap inside rect, in pixels; empty when they do not meet.
QRect cut(const QImage &bitmap, const QRectF &rect)
{
    if (bitmap.isNull())
        return {};
    // toAlignedRect() rounds outwards, so a pixel that the strip covers in part is kept; the
    // intersection then drops what lies beyond the bitmap.
    return rect.toAlignedRect().intersected(bitmap.rect());
}

QImage premultiplied(const QImage &bitmap)
{
    if (bitmap.isNull() || bitmap.format() == QImage::Format_ARGB32_Premultiplied)
        return bitmap;
    return bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

QPointF OrigamiImageLayer::offset() const
{
    // Position names where the anchor point lies, so the origin is found by stepping back from it:
    // position (100, 0), anchor (0.5, 0) and width 200 give (0, 0).
    return position - QPointF(anchorPoint.x() * bounds.width(), anchorPoint.y() * bounds.height());
}

std::unique_ptr<OrigamiTransformLayer> OrigamiTransformLayer::transformLayerFromImage(const UIImage &image, const QRectF &frame,
                                                                                      QPointF anchorPiont, double startAngle,
                                                                                      double endAngle, bool darker,
                                                                                      double lastHeight)
{
    const QSizeF snapshot = image.size();
    const double x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    std::unique_ptr<OrigamiTransformLayer> panel(new OrigamiTransformLayer);
    panel->horizontal_ = false;
    panel->anchorPoint_ = anchorPiont;
    panel->startAngle_ = startAngle;
    panel->endAngle_ = endAngle;
    // The panel reaches from its own strip to the end of the snapshot: with a height of 300 and y
    // at 100 it is 200 high, though its picture is just one strip high.
    panel->bounds_ = QSizeF(w, snapshot.height() - y);
    // The first panel sits at its parent's origin, every later one at the far end of its parent.
    panel->position_ = QPointF(w * 0.5, y == 0 ? 0 : h);

    OrigamiImageLayer &picture = panel->imageLayer_;
    // lastHeight changes the size shown, not the cut: the cut below still asks for h and is
    // trimmed at the bitmap's end.
    picture.bounds = QSizeF(w, lastHeight > 0 ? lastHeight : h);
    picture.anchorPoint = anchorPiont;
    picture.position = QPointF(w * 0.5, (snapshot.height() - y) * anchorPiont.y());
    const QImage bitmap = premultiplied(image.CGImage());
    if (!bitmap.isNull()) {
        picture.contentsRect = cut(bitmap, QRectF(x, y, w, h));
        if (!picture.contentsRect.isEmpty())
            picture.contents = bitmap;
    } else {
        picture.whiteBackground = true;
    }

    // The division is truncated to the strip's number: y 200 with strips of 100 gives 2. A zero
    // height gives 0 instead of a division by zero.
    panel->index_ = h > 0 ? unsigned(y / h) : 0;
    panel->shadowLayer_.bounds = picture.bounds;
    panel->shadowLayer_.imageName = shadingImageName(false, panel->index_, darker, false);
    return panel;
}

std::unique_ptr<OrigamiTransformLayer> OrigamiTransformLayer::transformLayerFromImageHorizontal(
    const UIImage &image, const QRectF &frame, QPointF anchorPiont, double startAngle, double endAngle, bool darker,
    double lastWidth, bool onTheRight)
{
    // Mirrors the vertical factory with the axes exchanged: x and the width decide the hinge
    // position, the panel's reach and the index, and lastWidth takes the part of lastHeight.
    const QSizeF snapshot = image.size();
    const double x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    std::unique_ptr<OrigamiTransformLayer> panel(new OrigamiTransformLayer);
    panel->horizontal_ = true;
    panel->anchorPoint_ = anchorPiont;
    panel->startAngle_ = startAngle;
    panel->endAngle_ = endAngle;
    panel->bounds_ = QSizeF(snapshot.width() - x, h);
    panel->position_ = QPointF(x == 0 ? 0 : w, h * 0.5);

    OrigamiImageLayer &picture = panel->imageLayer_;
    picture.bounds = QSizeF(lastWidth > 0 ? lastWidth : w, h);
    picture.anchorPoint = anchorPiont;
    picture.position = QPointF((snapshot.width() - x) * anchorPiont.x(), h * 0.5);
    const QImage bitmap = premultiplied(image.CGImage());
    if (!bitmap.isNull()) {
        picture.contentsRect = cut(bitmap, QRectF(x, y, w, h));
        if (!picture.contentsRect.isEmpty())
            picture.contents = bitmap;
    } else {
        picture.whiteBackground = true;
    }

    panel->index_ = w > 0 ? unsigned(x / w) : 0;
    panel->shadowLayer_.bounds = picture.bounds;
    panel->shadowLayer_.imageName = shadingImageName(true, panel->index_, darker, onTheRight);
    return panel;
}

QString OrigamiTransformLayer::shadingImageName(bool horizontal, unsigned index, bool darker, bool onTheRight)
{
    const bool odd = index % 2 == 1;
    // The darker image exists for even panels alone and is the same for both folding directions,
    // so this test comes before the others.
    if (!odd && darker)
        return QStringLiteral("OrigamiShadowTopDarker.png");
    if (!horizontal)
        return odd ? QStringLiteral("OrigamiShadowBottom.png") : QStringLiteral("OrigamiShadowTop.png");
    if (onTheRight)
        return odd ? QStringLiteral("OrigamiShadowBottomRight.png") : QStringLiteral("OrigamiShadowTopRight.png");
    return odd ? QStringLiteral("OrigamiShadowTopLeft.png") : QStringLiteral("OrigamiShadowBottomLeft.png");
}

void OrigamiTransformLayer::setProgress(double p)
{
    // The angles are in radians and blended linearly: p 0 gives the start angle, p 1 the end
    // angle. The rotation replaces the old transform, so repeated calls do not add up.
    const double angle = (1 - p) * startAngle_ + p * endAngle_;
    QMatrix4x4 rotation;
    const float degrees = float(angle * 180 / std::numbers::pi);
    if (horizontal_)
        rotation.rotate(degrees, 0, 1, 0);
    else
        rotation.rotate(degrees, 1, 0, 0);
    transform_ = rotation;
    // At p 0.5 an even panel is shaded at 0.5 and an odd one at 0.4.
    shadowLayer_.opacity = index_ % 2 == 0 ? p : 0.8 * p;
    removeAllAnimations();
}

QMatrix4x4 OrigamiTransformLayer::presentationTransform(double now) const
{
    if (!hasAnimation(now))
        return transform_;
    // Before beginTime the share is negative and clamped to 0, which shows the start value. A zero
    // duration counts as complete, which also avoids the division.
    const double t = animation_->duration > 0 ? (now - animation_->beginTime) / animation_->duration : 1;
    const float f = float(springCurve().valueForProgress(std::clamp(t, 0.0, 1.0)));
    // Start and end are scales and translations, for which interpolating the entries is what
    // interpolating the decomposed transforms gives.
    return animation_->from + (transform_ - animation_->from) * f;
}

void OrigamiTransformLayer::addTransformAnimation(const QMatrix4x4 &from, double beginTime, double duration)
{
    // Just the start is stored. The target is transform_ as it stands when the value is asked for,
    // so a later setTransform() moves the end of a running animation.
    animation_ = OrigamiTransformAnimation{from, beginTime, duration};
}

bool OrigamiTransformLayer::hasAnimation(double now) const
{
    // A finished animation counts as removed.
    return animation_ && now < animation_->beginTime + animation_->duration;
}

QMatrix4x4 OrigamiTransformLayer::localToSuperlayer(double now) const
{
    // Each call multiplies from the right, so a point meets the last translation first: the hinge
    // goes to the origin, the transform turns about it, and the position places it in the parent.
    QMatrix4x4 m;
    m.translate(float(position_.x()), float(position_.y()));
    m *= presentationTransform(now);
    m.translate(float(-anchorPoint_.x() * bounds_.width()), float(-anchorPoint_.y() * bounds_.height()));
    return m;
}
