#pragma once

// The picture of a note in motion: the note's snapshot cut into 2N fold panels, hinged one to
// the next like a strip of paper folded in zigzag and seen in perspective, with the note's tab
// on the far side. One number, the progress, folds the strip from flat (0) to closed (1); in
// the sliding variant it slides the flat snapshot into the screen edge instead. The layer
// also stretches the flat strip while the note sticks to its edge, and springs it back.
//
// This is the layer's model only: frame, panels and tab as plain geometry. The frame is in the
// animation window's content space (y up); inside the layer y grows downward (its geometry is
// flipped), so panel 0 is the top strip (vertical folding) or the left strip (horizontal).
// OrigamiFrame flattens the tree for drawing. Property changes never animate, except the
// explicit spring back of the stretched first panel.

#include "app/windows/OrigamiTransformLayer.h"
#include "framework/UIImage.h"

#include <QColor>
#include <QImage>
#include <QMatrix4x4>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The tab picture: a plain layer drawn above the panels.
struct OrigamiHeaderLayer {
    enum class Gravity { Top, Bottom, Left, Right };

    QImage contents;
    double contentsScale = 1;   // bitmap pixels per point
    Gravity contentsGravity = Gravity::Top;
    QSizeF bounds;
    QPointF anchorPoint;
    QPointF position;           // in the origami layer's flipped space
    QPointF translation;        // the layer's transform, always a translation here

    // Where the layer's bounds lie in the origami layer's flipped space.
    QRectF frame() const;
    // Where its picture lies: the bitmap at its own size, placed by the gravity.
    QRectF contentsFrame() const;
};

struct OrigamiLayerShadow {
    QColor color = Qt::black;
    double radius = 0;
    double opacity = 0;
    QPointF offset;             // in the layer's flipped space: positive y is down
};

class OrigamiLayer {
public:
    // Seconds on a monotonic clock; the spring reads it.
    using Clock = std::function<double()>;

    OrigamiLayer();

    // Plain layer settings the owner uses directly.
    QRectF frame() const { return frame_; }
    void setFrame(const QRectF &frame) { frame_ = frame; }
    QSizeF boundsSize() const { return frame_.size(); }
    double opacity() const { return opacity_; }
    void setOpacity(double opacity) { opacity_ = opacity; }
    // The layer's affine transform, which the controller uses only to move the whole layer
    // along the edge; in the window's y-up space.
    QPointF translation() const { return translation_; }
    void setTranslation(QPointF translation) { translation_ = translation; }
    const std::optional<OrigamiLayerShadow> &shadow() const { return shadow_; }
    void setShadow(const std::optional<OrigamiLayerShadow> &shadow) { shadow_ = shadow; }
    // Identity with the perspective entry m34 = -1/800, applied about the centre of the
    // layer's current bounds.
    QMatrix4x4 sublayerTransform() const;

    long anchor() const { return anchor_; }
    void setAnchor(long anchor) { anchor_ = anchor; }
    const UIImage &image() const { return image_; }
    void setImage(const UIImage &image);

    // Rebuilds the 2N panels; anchor, frame and image must be set before.
    void setNumberOfFolds(unsigned folds);
    unsigned numberOfFolds() const { return numberOfFolds_; }
    const std::vector<std::unique_ptr<OrigamiTransformLayer>> &transformLayers() const { return transformLayers_; }
    QRectF originalFrame() const { return originalFrame_; }

    // Cuts every panel's picture afresh; scale maps points onto the bitmap's pixels.
    void updateImage(const UIImage &image, double scale);

    const OrigamiHeaderLayer *headerLayer() const { return headerLayer_.get(); }
    void setHeaderLayer(std::unique_ptr<OrigamiHeaderLayer> layer);
    double headerOffset() const { return headerOffset_; }
    void setHeaderOffset(double offset) { headerOffset_ = offset; }
    double headerDescender() const { return headerDescender_; }
    void setHeaderDescender(double descender) { headerDescender_ = descender; }

    bool slidingAnimation() const { return slidingAnimation_; }
    void setSlidingAnimation(bool sliding) { slidingAnimation_ = sliding; }

    // 0 flat to 1 closed. Values outside are held to that range; a value that is not a number
    // changes nothing.
    double progress() const { return progress_; }
    void setProgress(double p);

    // Folds (or slides) so that the note shows h points, rounded up; a negative h counts as 0.
    void setHeight(double h);
    double currentHeight() const { return currentHeight_; }

    // Lengthens the flat strip by e points (negative: shortens it on its far side), or with
    // animation springs the first panel back to its rest length.
    void expandWith(double e, bool animation, bool reverseExpansion);

    void setClock(Clock clock) { clock_ = std::move(clock); }
    double now() const { return clock_(); }
    // A spring is running, so the picture still changes by itself.
    bool hasRunningAnimation() const;

    static constexpr double springDuration = 0.2;

private:
    bool isVertical() const { return anchor_ == 0 || anchor_ == 1; }
    bool isHorizontal() const { return anchor_ == 2 || anchor_ == 3; }
    void setFoldingProgress(double p);
    void setSlidingProgress(double p);
    // Frame for the cosine c of the fold angle, the edge side kept in place.
    void applyExtent(double c);
    void placeHeaderLayer();
    void pinFirstPanel(double alongAxis);

    std::vector<std::unique_ptr<OrigamiTransformLayer>> transformLayers_;
    QRectF originalFrame_;
    std::unique_ptr<OrigamiHeaderLayer> headerLayer_;
    double progress_ = 0;
    UIImage image_;
    double currentHeight_ = 0;
    unsigned numberOfFolds_ = 0;
    long anchor_ = 0;
    double headerOffset_ = 0;
    double headerDescender_ = 0;
    bool slidingAnimation_ = false;

    QRectF frame_;
    double opacity_ = 1.0;
    QPointF translation_;
    std::optional<OrigamiLayerShadow> shadow_;
    Clock clock_;
};
