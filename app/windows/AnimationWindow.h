#pragma once

// The borderless, transparent, click-through window that shows a note while it opens, closes,
// is dragged or springs back: the origami layer with a snapshot of the note's content and the
// note's tab picture. The note window controller makes one per open note, sets its frame
// whenever the note's layout changes and drives the origami layer.
//
// Frames are in the program's screen space (points, origin bottom left of the primary
// screen, y up). Everything but presenting pixels happens here, so it works headless; the
// Qt window itself is OrigamiSurfaceWindow.

#include "app/windows/OrigamiBandedRenderer.h"
#include "app/windows/OrigamiFrame.h"
#include "app/windows/OrigamiLayer.h"
#include "app/windows/ScreenMaskLayer.h"
#include "framework/UIImage.h"
#include "platform/screens/ScreenList.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>

#include <memory>

class DataModel;
class OrigamiSurfaceWindow;
class QWindow;

class AnimationWindow : public QObject {
    Q_OBJECT
public:
    // image: the snapshot of the note's content, or null for none (the strip is then white).
    AnimationWindow(const platform::Screen &screen, DataModel *model, const UIImage *image, bool shadow);
    ~AnimationWindow() override;

    // 2 up to an extent of 450 points, then one fold per 150 points.
    static unsigned numberOfFoldsForExtent(double extent);

    OrigamiLayer &origamiLayer() { return origamiLayer_; }
    const OrigamiLayer &origamiLayer() const { return origamiLayer_; }

    // Rebuilds the tab picture from the record's theme and shows the strip flat (progress 0).
    void updateHeaderLayer();
    // Cuts the panels from a new snapshot at the window's scale and redraws at once.
    void refreshImage(const UIImage &image);

    QRectF frame() const { return frame_; }
    // Moves the window; in sliding mode a changed frame gets a fresh screen mask.
    void setFrame(const QRectF &frame, bool display);
    const ScreenMaskLayer *screenMaskLayer() const { return screenMaskLayer_.get(); }

    // For a text note 1 or more means the user's opacity setting; a folder note takes alpha as
    // it is.
    void setAlphaValue(double alpha);
    double alphaValue() const;
    // The alpha the window really has.
    double windowAlpha() const { return alpha_; }

    // The screen that holds most of the window, else the one it was made on.
    platform::Screen screen() const;
    double backingScaleFactor() const;

    // The picture as it is now: geometry, and pixels at the backing scale factor.
    OrigamiFrame currentFrame() const;
    void drawContents(QImage &target) const;
    QImage renderedImage() const;

    // Redraws at once (and keeps redrawing while the layer springs back).
    void display();
    void orderFront();
    void orderOut();
    bool isVisible() const;
    // The Qt window, for stacking it against the note's other windows.
    QWindow *window() const;

private:
    void applyOpacity();

    OrigamiLayer origamiLayer_;
    std::unique_ptr<ScreenMaskLayer> screenMaskLayer_;
    QPointer<DataModel> model_;
    bool overrideAlpha_ = false;

    platform::Screen initialScreen_;
    QRectF frame_;
    double alpha_ = 1.0;
    mutable OrigamiBandedRenderer renderer_; // keeps a transposed snapshot between frames
    std::unique_ptr<OrigamiSurfaceWindow> surface_;
    QTimer springTimer_;
};
