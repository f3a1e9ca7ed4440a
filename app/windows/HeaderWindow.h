#pragma once

// The borderless, transparent window that shows one note's tab on its screen edge. It holds
// one HeaderImageView, places it for the note's edge, hands it the open note's combined
// outline, maps the opacity settings onto its alpha for text notes, keeps one high level
// while the note is dragged or animated, and slides the tab off its edge and back for the
// automatic hiding of collapsed tabs. Frames are in the program's screen space (y-up).

#include "app/windows/CollapseAnimation.h"
#include "app/windows/HeaderImageView.h"
#include "platform/windows/Window.h"

#include <QPainterPath>
#include <QPointer>
#include <QRectF>

#include <memory>
#include <optional>

class DataModel;
class MovableViewDelegate;

class HeaderWindow : public platform::Window, public CollapseAnimationDelegate {
    Q_OBJECT
public:
    // contentRect: (0, 0, content width, tab height) as the controller passes it. The tab
    // view moves movingTarget, or this window when there is none. isAccessory is not used.
    HeaderWindow(const QRectF &contentRect, DataModel *model, MovableViewDelegate *controller, bool isAccessory,
                 QWidget *movingTarget = nullptr);
    ~HeaderWindow() override;

    bool canBecomeKeyWindow() const { return true; }

    // Gives the tab view the record and places it for the edge.
    void updateLayout();
    void displayHeader();
    void startAnimation();
    // The tab's outline in this window's coordinates; none for picture themes.
    std::optional<QPainterPath> createMaskPath() const;
    // Hands the outline (in this window's coordinates) to the tab view in its own; none
    // clears it. The window keeps no copy.
    void setCombinedMask(const std::optional<QPainterPath> &path);

    void hideWithAnimation();
    // Only when the tab is hidden (alpha exactly 0).
    void unhideWithAnimation();

    bool isFloating() const { return floating_; }
    void setFloating(bool floating) { floating_ = floating; }
    void setLevel(long level) override;

    // For text notes 1 means the opacity setting; see OverrideAlpha_p.h.
    void setAlphaValue(double alpha) override;
    double alphaValue() const override;

    DataModel *model() const { return model_; }
    void setModel(DataModel *model);

    // The tab view's frame in this window (y-up).
    QRectF headerImageFrame() const;
    HeaderImageView *headerImageView() const { return movableView_; }
    // The running hide or unhide slide, or none.
    CollapseAnimation *hideAnimation() const { return hideAnimation_.get(); }

    void collapseAnimation(CollapseAnimation *animation, double progress) override;
    void animationDidEnd(platform::Animation *animation) override;

private:
    void startSlide(QPointF from, QPointF to, bool isCollapse);
    double opacitySetting() const;

    QPointer<HeaderImageView> movableView_;
    std::unique_ptr<CollapseAnimation> hideAnimation_;
    bool overrideAlpha_ = false;
    bool hasCombinedMask_ = false;
    bool floating_ = false;
    QPointer<DataModel> model_;
};
