#pragma once

// One strip of a folded note: a transform layer hinged on one edge that turns about its hinge
// by a share of its end angle and darkens in step. It carries the strip's picture, cut from the
// note's snapshot, and a shading layer. Layer geometry follows the usual layer conventions:
// a point of the panel's own space reaches its superlayer through
// translate(position) * transform * translate(-anchorPoint * bounds).
//
// Panels draw nothing themselves; OrigamiFrame flattens them for the renderers.

#include "framework/UIImage.h"

#include <QImage>
#include <QMatrix4x4>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

// The strip's picture: the part of the snapshot bitmap it shows, stretched over its bounds.
struct OrigamiImageLayer {
    QSizeF bounds;
    QPointF anchorPoint;
    QPointF position;
    QImage contents;        // the whole snapshot bitmap (shared), or null
    QRect contentsRect;     // the part of contents shown, in bitmap pixels
    bool whiteBackground = false; // no snapshot: the strip is plain white

    // Offset of the picture's own space inside its panel.
    QPointF offset() const;
};

// The shading laid over the picture; its picture is one of the named shading images.
struct OrigamiShadingLayer {
    QSizeF bounds;
    QString imageName;
    double opacity = 0;
};

// A running spring of the panel's transform towards its model value.
struct OrigamiTransformAnimation {
    QMatrix4x4 from;
    double beginTime = 0;   // seconds on the owner's clock
    double duration = 0;
};

class OrigamiTransformLayer {
public:
    // Vertical folding: the strip rectangle (x, y, w, h) in snapshot points; the hinge as an
    // anchor point in unit coordinates; lastHeight the true height of the final strip (0 for
    // the others).
    static std::unique_ptr<OrigamiTransformLayer> transformLayerFromImage(const UIImage &image, const QRectF &frame,
                                                                          QPointF anchorPiont, double startAngle,
                                                                          double endAngle, bool darker, double lastHeight);
    // Horizontal folding: as above across the width; onTheRight for a note on the right edge.
    static std::unique_ptr<OrigamiTransformLayer> transformLayerFromImageHorizontal(const UIImage &image, const QRectF &frame,
                                                                                    QPointF anchorPiont, double startAngle,
                                                                                    double endAngle, bool darker,
                                                                                    double lastWidth, bool onTheRight);

    // Turns the panel by (1 - p) startAngle + p endAngle about its hinge and shades it: p on an
    // even panel, 0.8 p on an odd one. Drops any running animation.
    void setProgress(double p);

    bool horizontal() const { return horizontal_; }
    unsigned index() const { return index_; }
    double startAngle() const { return startAngle_; }
    double endAngle() const { return endAngle_; }

    QSizeF bounds() const { return bounds_; }
    QPointF anchorPoint() const { return anchorPoint_; }
    QPointF position() const { return position_; }
    void setPosition(QPointF position) { position_ = position; }
    QMatrix4x4 transform() const { return transform_; }
    void setTransform(const QMatrix4x4 &transform) { transform_ = transform; }

    // The transform as shown at a time: the model value, or the running animation's value.
    QMatrix4x4 presentationTransform(double now) const;
    // Springs from `from` to the model transform; the curve may overshoot.
    void addTransformAnimation(const QMatrix4x4 &from, double beginTime, double duration);
    bool hasAnimation(double now) const;
    void removeAllAnimations() { animation_.reset(); }

    // The translation and local transform that carry the panel's space into its superlayer.
    QMatrix4x4 localToSuperlayer(double now) const;

    const OrigamiImageLayer &imageLayer() const { return imageLayer_; }
    OrigamiImageLayer &imageLayer() { return imageLayer_; }
    const OrigamiShadingLayer &shadowLayer() const { return shadowLayer_; }

private:
    OrigamiTransformLayer() = default;
    static QString shadingImageName(bool horizontal, unsigned index, bool darker, bool onTheRight);

    bool horizontal_ = false;
    unsigned index_ = 0;
    double startAngle_ = 0;
    double endAngle_ = 0;
    QSizeF bounds_;
    QPointF anchorPoint_;
    QPointF position_;
    QMatrix4x4 transform_;
    std::optional<OrigamiTransformAnimation> animation_;
    OrigamiImageLayer imageLayer_;
    OrigamiShadingLayer shadowLayer_;
};
