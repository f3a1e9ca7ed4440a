/*
 * Places a note's tab view inside a transparent window, converts outlines between the two
 * coordinate systems, and slides the tab off its edge and back. A slide moves only the drawing
 * through the view's layer transform, so the window frame and the view's geometry stay put; the
 * window's alpha decides whether the tab is seen at rest. At most one slide is held at a time, and
 * its callbacks are matched against it, so a replaced slide has no effect. Layout must run again
 * when the record's edge or theme changes, since setModel alone moves nothing.
 */
#include "app/windows/HeaderWindow.h"

#include "app/settings/PreferenceController.h"
#include "app/settings/RimletsExtension.h"
#include "app/settings/SettingsTable.h"
#include "app/storage/DataModel.h"
#include "app/themes/Theme.h"
#include "app/windows/CollapseAnimation.h"
#include "app/windows/HeaderImageView.h"
#include "app/windows/OverrideAlpha_p.h"
#include "app/windows/TabPlacement_p.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/windows/ScreenUpdateBatch.h"
#include "platform/windows/WindowCollectionBehavior.h"
#include "platform/windows/WindowLevel.h"

namespace {

unsigned tabBehavior()
{
    // Read once, when the window is constructed; later changes to these defaults do not reach an
    // existing window from here.
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    unsigned behavior = defaults.boolForKey(QStringLiteral("RBCanJoinAllSpaces")) ? platform::WindowCanJoinAllSpaces : 0;
    behavior |= defaults.boolForKey(QStringLiteral("RBShowInMissionControl")) ? platform::WindowStationary
                                                                              : platform::WindowTransient;
    return behavior;
}

} // namespace

HeaderWindow::HeaderWindow(const QRectF &contentRect, DataModel *model, MovableViewDelegate *controller, bool,
                           QWidget *movingTarget)
    : model_(model)
{
    QRectF frame = contentRect;
    // The controller passes a rectangle relative to the screen, so the screen's origin is added.
    // In y-up space topLeft() is the corner with the smaller y, the lower left one.
    if (model)
        frame.translate(model->screen().frame.topLeft());
    setFrame(frame);
    // Must be set before setAlphaValue(1), which reads it to decide whether 1 stands for the
    // opacity setting.
    overrideAlpha_ = model && model->fileType() != FolderDocumentType;
    if (overrideAlpha_)
        setAlphaValue(1);
    setCollectionBehavior(tabBehavior());

    auto *view = new HeaderImageView(model, this);
    view->setGeometry(QRect(QPoint(0, 0), size()));
    view->setMovingWindow(movingTarget ? movingTarget : this);
    view->setDelegate(controller);
    movableView_ = view;
    updateLayout();
}

HeaderWindow::~HeaderWindow()
{
    // Cuts the running slide off first, so that nothing it does while being destroyed calls back
    // into this window.
    if (hideAnimation_)
        hideAnimation_->setDelegate(nullptr);
}

double HeaderWindow::opacitySetting() const
{
    // A window without a record counts as collapsed.
    const bool collapsed = !(model_ && model_->isExpanded());
    return PreferenceController::sharedPreferenceController().transparency(collapsed);
}

void HeaderWindow::setAlphaValue(double alpha)
{
    if (overrideAlpha_)
        alpha = overridealpha::storedAlpha(alpha, opacitySetting());
    platform::Window::setAlphaValue(alpha);
}

// Undoes the mapping of setAlphaValue, so that callers such as unhideWithAnimation can compare
// with 0 and 1 whatever the opacity setting is.
double HeaderWindow::alphaValue() const
{
    const double stored = platform::Window::alphaValue();
    return overrideAlpha_ ? overridealpha::reportedAlpha(stored, opacitySetting()) : stored;
}

// While floating, the requested level is neither applied nor remembered. Since setFloating changes
// only the flag, setLevel must be called after it for the level to follow.
void HeaderWindow::setLevel(long level)
{
    platform::Window::setLevel(floating_ ? platform::MainMenuWindowLevel + 4 : level);
}

void HeaderWindow::setModel(DataModel *model)
{
    model_ = model;
    if (movableView_)
        movableView_->setModel(model);
}

void HeaderWindow::updateLayout()
{
    if (!movableView_)
        return;
    movableView_->setModel(model_);
    Theme *theme = model_ ? model_->theme() : nullptr;
    const long anchor = model_ ? model_->anchor() : AnchorNone;
    const QSizeF tab = theme ? theme->sizeForAnchor(anchor) : QSizeF();
    const QSizeF bounds(size());
    // This frame is y-up and the geometry below is y-down: in a window 100 high, a tab at y 10 and
    // 40 high goes to Qt y 100 - 10 - 40 = 50.
    const QRectF f = tabFrameInWindow(anchor, tab, bounds);
    // Qt places children from the top.
    movableView_->setGeometry(QRectF(f.x(), bounds.height() - f.y() - f.height(), f.width(), f.height()).toRect());
    // The clear rest of the window lets clicks through to what lies under it.
    setInputShape({headerImageFrame()});
}

// Works back from the view's geometry, which updateLayout rounded to whole pixels, so the input
// shape and the outline offsets match the place the view really has.
QRectF HeaderWindow::headerImageFrame() const
{
    if (!movableView_)
        return {};
    const QRectF g(movableView_->geometry());
    return QRectF(g.x(), height() - g.y() - g.height(), g.width(), g.height());
}

void HeaderWindow::displayHeader()
{
    realize();
    if (movableView_)
        movableView_->update();
}

void HeaderWindow::startAnimation()
{
    realize();
    if (movableView_)
        movableView_->startAnimation();
}

std::optional<QPainterPath> HeaderWindow::createMaskPath() const
{
    if (!movableView_)
        return std::nullopt;
    std::optional<QPainterPath> path = movableView_->createMaskPath();
    if (path) {
        // Moves the path from view to window coordinates; setCombinedMask subtracts the same
        // origin. With the tab at (5, 10), the view's point (0, 0) becomes (5, 10) here and (0, 0)
        // again there.
        const QPointF origin = headerImageFrame().topLeft();
        path->translate(origin);
    }
    return path;
}

void HeaderWindow::setCombinedMask(const std::optional<QPainterPath> &path)
{
    if (!movableView_)
        return;
    // A tab drawn light keeps its look while it has no outline to take.
    if (path || hasCombinedMask_)
        realize();
    // Updated only after the test above, which needs the earlier state: removing an outline that
    // was set still realizes the window, while clearing it a second time does not.
    hasCombinedMask_ = path.has_value();
    const QPointF origin = headerImageFrame().topLeft();
    movableView_->setCombinedMaskPath(path, QTransform::fromTranslate(-origin.x(), -origin.y()));
}

void HeaderWindow::hideWithAnimation()
{
    const long anchor = model_ ? model_->anchor() : AnchorNone;
    startSlide(QPointF(0, 0), tabHideOffset(anchor, QSizeF(size())), true);
}

void HeaderWindow::unhideWithAnimation()
{
    // A hide sets the alpha to 0 only when it ends, so this does nothing while the tab is still
    // sliding out.
    if (alphaValue() != 0)
        return;
    const long anchor = model_ ? model_->anchor() : AnchorNone;
    startSlide(tabHideOffset(anchor, QSizeF(size())), QPointF(0, 0), false);
}

void HeaderWindow::startSlide(QPointF from, QPointF to, bool isCollapse)
{
    realize();
    if (hideAnimation_) {
        // The old slide no longer moves the tab.
        hideAnimation_->setDelegate(nullptr);
        // Stopped with no delegate, an interrupted hide cannot reach animationDidEnd and set the
        // alpha to 0 under the new slide.
        hideAnimation_->stopAnimation();
        hideAnimation_.reset();
    }
    hideAnimation_ = std::make_unique<CollapseAnimation>(this);
    hideAnimation_->setDuration(double(SettingsTable::checkedFloat(SettingsTable::KeyHideAnimationSpeed)));
    hideAnimation_->setStartPoint(from);
    hideAnimation_->setEndPoint(to);
    hideAnimation_->setIsCollapse(isCollapse);
    hideAnimation_->startAnimation();
}

void HeaderWindow::collapseAnimation(CollapseAnimation *animation, double p)
{
    if (animation != hideAnimation_.get())
        return;
    const QPointF from = animation->startPoint(), to = animation->endPoint();
    // Linear between the two points: from (0, 0) to (-40, 0), a progress of 0.25 gives (-10, 0).
    const QPointF offset = from * (1 - p) + to * p;
    {
        platform::ScreenUpdateBatch batch;
        if (movableView_)
            movableView_->setLayerTransform(QTransform::fromTranslate(offset.x(), offset.y()));
    }
    // A returning tab stays invisible for the first tenth of the slide. The comparison with 1
    // keeps later steps from setting the alpha again.
    if (!animation->isCollapse() && p > 0.1 && alphaValue() != 1)
        setAlphaValue(1);
}

void HeaderWindow::animationDidEnd(platform::Animation *animation)
{
    if (animation != hideAnimation_.get())
        return;
    if (hideAnimation_->isCollapse()) {
        // The alpha goes to 0 before the offset is cleared; the other way round, the tab could
        // show for a moment back in its place.
        setAlphaValue(0);
        if (movableView_)
            movableView_->setLayerTransform(QTransform());
    }
    // Nothing of the animation is used after this call.
    hideAnimation_.reset();
}
