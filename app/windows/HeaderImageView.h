#pragma once

// The view that shows a note's tab: the note's theme for its edge, the soft shadow and
// hairline of the open note's combined outline, a collapsed tab clipped to its screen, and
// the character's animated frames. As a mouse-tracking view of move type 0 it is also the
// handle by which the whole note is dragged. Geometry (masks, frames) is y-up, in points.

#include "app/windows/MovableView.h"

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QTransform>
#include <QVariantList>

#include <optional>

class DataModel;

class HeaderImageView : public MovableView {
    Q_OBJECT
public:
    HeaderImageView(DataModel *model, QWidget *parent = nullptr);
    ~HeaderImageView() override;

    DataModel *model() const { return model_; }
    void setModel(DataModel *model);

    // The outline of a drawn title tab for the record's edge in the view's bounds; none for
    // every other theme.
    std::optional<QPainterPath> createMaskPath() const;
    // Stores a copy of the path mapped by the transform; none clears it. Does not redraw.
    void setCombinedMaskPath(const std::optional<QPainterPath> &path, const QTransform &transform);
    const std::optional<QPainterPath> &combinedMask() const { return combinedMask_; }

    // The slide offset of the hide and unhide animations (y-up points); the view's frame
    // stays where it is.
    void setLayerTransform(const QTransform &transform);
    QTransform layerTransform() const { return layerTransform_; }

    // Plays the theme's animated frames for the edge: two loops, then on while the cursor
    // rests on the tab; during playback one more loop.
    void startAnimation();
    // The frame timer's action.
    void stepAnimation();
    bool isPlayingAnimation() const { return animatedGifView_ != nullptr; }
    // The frame the frames view shows; null while nothing plays.
    QImage currentAnimationImage() const;

    // What drawing puts on screen, at a device pixel ratio: nothing while frames play.
    QImage renderedImage(double devicePixelRatio) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void stopAnimation();
    // The view's frame in the program's screen space (y-up).
    QRectF frameInScreen() const;

    QPointer<QWidget> animatedGifView_; // an AnimatedFramesView
    QTimer animationTimer_;
    QVariantList animationFrames_;
    qint64 animationCurrentFrame_ = 0;
    bool animationContinues_ = false;
    QString animationIdentifer_;
    std::optional<QPainterPath> combinedMask_;
    QPointer<DataModel> model_;
    QTransform layerTransform_;
};
