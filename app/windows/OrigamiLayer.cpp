/*
 * Turns a progress or a visible height into the frame, the panels' angles and the tab's position.
 * setNumberOfFolds has to come first: it builds the panels and stores the frame as originalFrame_,
 * from which folds and slides are computed, so repeated calls don't accumulate shrinkage.
 * setHeight converts to a progress and goes through setProgress, which picks folding or sliding;
 * expandWith returns to progress 0 before it stretches the first panel.
 */
#include "app/windows/OrigamiLayer.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double pi = std::numbers::pi;

double monotonicSeconds()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(timer.nsecsElapsed()) / 1e9;
}

UIImage premultipliedImage(const UIImage &image)
{
    const QImage bitmap = image.CGImage();
    if (bitmap.isNull() || bitmap.format() == QImage::Format_ARGB32_Premultiplied)
        return image;
    UIImage converted;
    converted.setImage(bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return converted;
}

} // namespace

QRectF OrigamiHeaderLayer::frame() const
{
    const QPointF origin = position - QPointF(anchorPoint.x() * bounds.width(), anchorPoint.y() * bounds.height());
    return QRectF(origin + translation, bounds);
}

QRectF OrigamiHeaderLayer::contentsFrame() const
{
    const QRectF f = frame();
    if (contents.isNull())
        return f;
    // A scale of zero or less counts as 1, which avoids a division by zero; 80 x 20 pixels at
    // scale 2 take 40 x 10 points.
    const double scale = contentsScale > 0 ? contentsScale : 1;
    const QSizeF size(contents.width() / scale, contents.height() / scale);
    // Along the edge the picture is centred; across it, it keeps to the gravity's side.
    switch (contentsGravity) {
    case Gravity::Top:
        return QRectF(QPointF(f.x() + (f.width() - size.width()) / 2, f.y()), size);
    case Gravity::Bottom:
        return QRectF(QPointF(f.x() + (f.width() - size.width()) / 2, f.bottom() - size.height()), size);
    case Gravity::Left:
        return QRectF(QPointF(f.x(), f.y() + (f.height() - size.height()) / 2), size);
    case Gravity::Right:
        return QRectF(QPointF(f.right() - size.width(), f.y() + (f.height() - size.height()) / 2), size);
    }
    return f;
}

OrigamiLayer::OrigamiLayer()
    : clock_(monotonicSeconds)
{
}

QMatrix4x4 OrigamiLayer::sublayerTransform() const
{
    QMatrix4x4 m;
    // With column vectors this makes w = 1 - z / 800: a point at z = 80 gets w = 0.9 and is
    // enlarged about 1.11 times, while z = 0 stays put.
    m(3, 2) = -1.0f / 800;
    return m;
}

void OrigamiLayer::setImage(const UIImage &image)
{
    // Converted once here, so that every cut and every frame reads the same bitmap.
    image_ = premultipliedImage(image);
}

void OrigamiLayer::setNumberOfFolds(unsigned folds)
{
    transformLayers_.clear();
    numberOfFolds_ = folds;
    // Stored even when no panels are built, as applyExtent and setHeight measure from it. Calling
    // this while the strip is folded takes the shrunken frame as the full size.
    originalFrame_ = frame_;
    if (folds == 0 || !(isVertical() || isHorizontal()))
        return;

    const unsigned count = 2 * folds;
    const QSizeF bounds = boundsSize();
    const bool darker = folds == 1;
    if (isVertical()) {
        // Whole-point panels keep the cuts off fractions, and the last one takes the remainder:
        // height 101 with 2 folds gives p = 25 and a last height of 101 - 75 = 26.
        const double p = std::roundf(float(bounds.height()) / float(count));
        for (unsigned e = 0; e < count; ++e) {
            // Each angle is relative to the panel before, since the transforms are chained.
            // Closed, the sums run -90, +90, -90 degrees and so on, hence the half turns after the
            // first quarter turn.
            const double endAngle = e == 0 ? -pi / 2 : (e % 2 == 1 ? pi : -pi);
            const double lastHeight = e == count - 1 ? bounds.height() - e * p : 0;
            transformLayers_.push_back(OrigamiTransformLayer::transformLayerFromImage(
                image_, QRectF(0, e * p, bounds.width(), p), QPointF(0.5, 0), 0, endAngle, darker, lastHeight));
        }
    } else {
        const double p = std::roundf(float(bounds.width()) / float(count));
        for (unsigned e = 0; e < count; ++e) {
            const double endAngle = e == 0 ? pi / 2 : (e % 2 == 1 ? -pi : pi);
            const double lastWidth = e == count - 1 ? bounds.width() - e * p : 0;
            transformLayers_.push_back(OrigamiTransformLayer::transformLayerFromImageHorizontal(
                image_, QRectF(e * p, 0, p, bounds.height()), QPointF(0, 0.5), 0, endAngle, darker, lastWidth,
                anchor_ == 3));
        }
    }
}

void OrigamiLayer::updateImage(const UIImage &image, double scale)
{
    const QImage bitmap = premultipliedImage(image).CGImage();
    if (bitmap.isNull() || numberOfFolds_ == 0)
        return;
    // Cut by the unfolded size: a refresh can come while the strip is partly folded.
    const QSizeF bounds = originalFrame_.size();
    const unsigned count = 2 * numberOfFolds_;
    const double s = scale;
    for (unsigned i = 0; i < transformLayers_.size(); ++i) {
        OrigamiImageLayer &picture = transformLayers_[i]->imageLayer();
        QRectF rect;
        if (isVertical()) {
            const double p = std::roundf(float(bounds.height()) / float(count));
            rect = QRectF(0, i * p * s, bounds.width() * s, picture.bounds.height() * s);
        } else {
            const double p = std::roundf(float(bounds.width()) / float(count));
            const double w = i + 1 < transformLayers_.size() ? p : picture.bounds.width();
            rect = QRectF(i * p * s, 0, w * s, bounds.height() * s);
        }
        // Rounds outward to whole pixels and cuts off what lies beyond the bitmap; a panel left
        // with nothing keeps its earlier picture.
        const QRect part = rect.toAlignedRect().intersected(bitmap.rect());
        if (part.isEmpty())
            continue;
        picture.contents = bitmap;
        picture.contentsRect = part;
    }
}

void OrigamiLayer::setHeaderLayer(std::unique_ptr<OrigamiHeaderLayer> layer)
{
    headerLayer_ = std::move(layer);
    if (!headerLayer_)
        return;
    headerLayer_->position = QPointF(0, 0);
    // Puts the anchor point on the tab side that faces the strip, so placeHeaderLayer can set the
    // overlap as one distance. The position stays zero until the next progress call.
    switch (anchor_) {
    case 0: headerLayer_->anchorPoint = QPointF(0, 1); break;
    case 3: headerLayer_->anchorPoint = QPointF(1, 0); break;
    default: headerLayer_->anchorPoint = QPointF(0, 0); break;
    }
}

void OrigamiLayer::setProgress(double p)
{
    // Either would leave the frame and the panels disagreeing, or the frame not a number.
    if (std::isnan(p))
        return;
    p = std::clamp(p, 0.0, 1.0);
    if (slidingAnimation_)
        setSlidingProgress(p);
    else
        setFoldingProgress(p);
}

void OrigamiLayer::applyExtent(double c)
{
    const double x0 = originalFrame_.x(), y0 = originalFrame_.y();
    const double w0 = originalFrame_.width(), h0 = originalFrame_.height();
    switch (anchor_) {
    case 0:
        frame_.setHeight(c * h0);
        break;
    case 1:
        // The frame is y up, so this keeps its upper edge: y0 = 100, h0 = 200 and c = 0.5 give y =
        // 200 and height 100, with the edge still at 300.
        frame_.moveTop(y0 + h0 - c * h0);
        frame_.setHeight(c * h0);
        break;
    case 2:
        frame_.setWidth(c * w0);
        break;
    case 3:
        frame_.moveLeft(x0 + w0 - c * w0);
        frame_.setWidth(c * w0);
        break;
    default:
        break;
    }
}

void OrigamiLayer::pinFirstPanel(double alongAxis)
{
    if (transformLayers_.empty())
        return;
    OrigamiTransformLayer &first = *transformLayers_.front();
    const QPointF at = first.position();
    first.setPosition(isVertical() ? QPointF(at.x(), alongAxis) : QPointF(alongAxis, at.y()));
}

void OrigamiLayer::setFoldingProgress(double p)
{
    progress_ = p;
    // Half progress leaves cos 45 degrees, about 0.707 of the length. The frame goes first because
    // placeHeaderLayer reads its new size.
    applyExtent(std::cos(p * pi / 2));
    pinFirstPanel(0);
    for (const auto &panel : transformLayers_)
        panel->setProgress(p);
    placeHeaderLayer();
}

void OrigamiLayer::setSlidingProgress(double p)
{
    progress_ = p;
    const double c = std::cos(p * pi / 2);
    applyExtent(c);
    // For anchors 1 and 2 the layer's origin lies at the fixed side, so the strip moves back by
    // the length lost: 200 points at c = 0.5 give a shift of 100. For 0 and 3 the origin moves
    // with the frame.
    double shift = 0;
    if (anchor_ == 1)
        shift = originalFrame_.height() - c * originalFrame_.height();
    else if (anchor_ == 2)
        shift = originalFrame_.width() - c * originalFrame_.width();
    pinFirstPanel(-shift);
    for (const auto &panel : transformLayers_)
        panel->removeAllAnimations();
    placeHeaderLayer();
}

void OrigamiLayer::placeHeaderLayer()
{
    if (!headerLayer_)
        return;
    const QSizeF b = boundsSize();
    const double d = headerDescender_, offset = headerOffset_;
    switch (anchor_) {
    case 0: headerLayer_->position = QPointF(offset, d); break;
    case 1: headerLayer_->position = QPointF(offset, b.height() - d); break;
    case 2: headerLayer_->position = QPointF(b.width() - d, offset); break;
    case 3: headerLayer_->position = QPointF(d, offset); break;
    default: break;
    }
}

void OrigamiLayer::setHeight(double h)
{
    if (std::isnan(h))
        return;
    float c = std::ceil(float(h));
    if (c < 0)
        c = 0;
    currentHeight_ = c;
    const float extent = float(isHorizontal() ? originalFrame_.width() : originalFrame_.height());
    // A height beyond the extent (a fractional extent rounded up, say) shows the strip flat.
    const float ratio = extent > 0 ? std::min(c / extent, 1.0f) : 1.0f;
    // Inverts the cosine used for the frame: an extent of 200 and a height of 99.3 give c = 100,
    // ratio 0.5, an angle of 60 degrees and progress 2/3, which brings the frame to 100.
    setProgress(std::acos(ratio) / float(pi / 2));
}

void OrigamiLayer::expandWith(double e, bool animation, bool reverseExpansion)
{
    // The offsets below assume the flat, full-length strip.
    if (progress_ != 0)
        setProgress(0);

    const double h0 = originalFrame_.height(), w0 = originalFrame_.width();
    QPointF move, tabMove;
    QMatrix4x4 t;
    switch (anchor_) {
    case 0:
        if (reverseExpansion)
            move += QPointF(0, -e);
        if (e < 0) {
            move += QPointF(0, -e);
            tabMove = QPointF(0, -e);
        }
        break;
    case 1:
        // A shortening cancels this move below: with h0 = 200, e = 20 spans -20 to 200, and e =
        // -20 spans 0 to 180 while the tab follows by -20.
        move = QPointF(0, -e);
        if (e < 0) {
            move += QPointF(0, e);
            tabMove = QPointF(0, e);
        }
        break;
    case 2:
        move = QPointF(-e, 0);
        if (e < 0) {
            move += QPointF(e, 0);
            tabMove = QPointF(e, 0);
        }
        break;
    case 3:
        if (e < 0) {
            move += QPointF(-e, 0);
            tabMove = QPointF(-e, 0);
        }
        break;
    default:
        break;
    }
    t.translate(float(move.x()), float(move.y()));
    if (isVertical())
        t.scale(1, h0 > 0 ? float((h0 + e) / h0) : 1.0f, 1);
    else if (isHorizontal())
        t.scale(w0 > 0 ? float((w0 + e) / w0) : 1.0f, 1, 1);
    // The tab isn't in the panel chain, so it needs its own move, which takes effect at once even
    // with animation.
    if (headerLayer_)
        headerLayer_->translation = tabMove;

    if (transformLayers_.empty())
        return;
    OrigamiTransformLayer &first = *transformLayers_.front();
    if (animation) {
        // The stretched transform is read before the reset, since the spring starts from it. Old
        // animations go before the new one is added, or it would be removed too.
        const QMatrix4x4 from = first.transform();
        first.setTransform(QMatrix4x4());
        first.removeAllAnimations();
        first.addTransformAnimation(from, now(), springDuration);
    } else {
        first.setTransform(t);
        first.removeAllAnimations();
    }
}

bool OrigamiLayer::hasRunningAnimation() const
{
    const double t = now();
    return std::any_of(transformLayers_.begin(), transformLayers_.end(),
                       [t](const auto &panel) { return panel->hasAnimation(t); });
}
