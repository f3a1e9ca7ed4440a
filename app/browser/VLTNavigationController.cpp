/*
 * Keeps a stack of levels in one host view and animates each change of the top level. A push or
 * pop first rearranges the stack and the widgets, then tells the level now on top, and last starts
 * a ZoomTransition, which hides the real view and draws a scaled snapshot of it until the
 * animation ends. Levels may change the stack from inside these calls, so both paths check the top
 * again before zooming, and levels taken off wait in retired_ until the event loop turns. An event
 * filter on the host view resizes the levels and passes keys to the top one.
 */
#include "app/browser/VLTNavigationController.h"

#include "app/settings/RimletsExtension.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "platform/animation/Animation.h"
#include "platform/notifications/NotificationCenter.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace VLTNavigationGeometry {

namespace {

QEasingCurve bezier(QPointF c1, QPointF c2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The curve starts at (0, 0) by itself; Qt expects the last segment to end at (1, 1).
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

} // namespace

QPointF anchorPoint(const QRectF &source, const QSizeF &bounds)
{
    // Also keeps the division below from meeting a zero size.
    if (source == QRectF(0, 0, 0, 0) || bounds.width() <= 0 || bounds.height() <= 0)
        return QPointF(0.5, 0.5);
    // A source of 40 by 20 at (100, 50) in a view of 400 by 300 has its centre at (120, 60),
    // giving (0.3, 0.2).
    return QPointF((source.x() + source.width() / 2) / bounds.width(),
                   (source.y() + source.height() / 2) / bounds.height());
}

QRectF zoomFrame(const QRectF &frame, const QPointF &anchor, double scale)
{
    // The point that stays in place while the rest scales around it. For a frame of 400 by 300 at
    // the origin, anchor (0.3, 0.2) and scale 0.75, it is (120, 60), and the result is 300 by 225
    // at (30, 15).
    const QPointF fixed(frame.x() + anchor.x() * frame.width(), frame.y() + anchor.y() * frame.height());
    return QRectF(fixed.x() + (frame.x() - fixed.x()) * scale, fixed.y() + (frame.y() - fixed.y()) * scale,
                  frame.width() * scale, frame.height() * scale);
}

double zoomScale(Zoom zoom, double progress)
{
    static const QEasingCurve easeOut = bezier(QPointF(0, 0), QPointF(0.58, 1));
    const double from = zoom == Zoom::Push ? PushFromScale : PopFromScale;
    // An eased value of 0.5 gives 0.875 for a push and 1.5 for a pop; both reach 1 at the end,
    // where the snapshot matches the real view.
    return from + (1.0 - from) * easeOut.valueForProgress(std::clamp(progress, 0.0, 1.0));
}

double zoomOpacity(double progress)
{
    static const QEasingCurve easeIn = bezier(QPointF(0.42, 0), QPointF(1, 1));
    return easeIn.valueForProgress(std::clamp(progress, 0.0, 1.0));
}

} // namespace VLTNavigationGeometry

namespace {

// Draws the incoming level's snapshot over the controller's view while the level itself is hidden.
class ZoomOverlay final : public QWidget {
public:
    ZoomOverlay(QWidget *parent, QPixmap snapshot, const QRectF &frame, const QPointF &anchor)
        : QWidget(parent), snapshot_(std::move(snapshot)), frame_(frame), anchor_(anchor)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        // Covers the whole parent and not just the level's frame, since a pop starts drawing at
        // twice the level's size.
        setGeometry(parent->rect());
    }

    void setState(double scale, double opacity)
    {
        scale_ = scale;
        opacity_ = opacity;
        update();
    }

    QRectF drawnFrame() const { return VLTNavigationGeometry::zoomFrame(frame_, anchor_, scale_); }
    double opacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(opacity_);
        // The source rectangle is in the snapshot's own pixels, so a grab from a high-density
        // screen still fills the drawn frame.
        painter.drawPixmap(drawnFrame(), snapshot_, QRectF(snapshot_.rect()));
    }

private:
    QPixmap snapshot_;
    QRectF frame_;
    QPointF anchor_;
    double scale_ = 1.0;
    double opacity_ = 0.0;
};

} // namespace

// One zoom, acting as its own animation delegate. Construction swaps the level's view for the
// overlay, and end() swaps it back, whether the animation ran out or the object was destroyed
// early.
class VLTNavigationController::ZoomTransition final : public platform::Animation, public platform::AnimationDelegate {
public:
    ZoomTransition(QWidget *host, QWidget *levelView, VLTNavigationGeometry::Zoom zoom, const QPointF &anchor)
        : host_(host), levelView_(levelView), zoom_(zoom), anchor_(anchor), frame_(levelView->geometry())
    {
        setDuration(VLTNavigationGeometry::TransitionDuration);
        setDelegate(this);
        // The overlay is a child of the host, which may delete it first; hence the QPointer.
        overlay_ = new ZoomOverlay(host, levelView->grab(), levelView->geometry(), anchor);
        // Set before the overlay is shown, so that its first painting already has the start scale
        // and opacity.
        overlay_->setState(VLTNavigationGeometry::zoomScale(zoom, 0), VLTNavigationGeometry::zoomOpacity(0));
        levelView->hide();
        overlay_->raise();
        overlay_->show();
    }

    ~ZoomTransition() override
    {
        // Without a delegate, stopping cannot call animationDidEnd on an object being destroyed;
        // end() is called directly instead.
        setDelegate(nullptr);
        stopAnimation();
        end();
    }

    QWidget *overlay() const { return overlay_; }
    Transition state() const { return {zoom_, anchor_, frame_}; }

    void setCurrentProgress(float progress) override
    {
        platform::Animation::setCurrentProgress(progress);
        // The overlay is gone once end() has run or the host was deleted.
        if (overlay_)
            overlay_->setState(VLTNavigationGeometry::zoomScale(zoom_, progress),
                               VLTNavigationGeometry::zoomOpacity(progress));
    }

    void animationDidEnd(platform::Animation *) override { end(); }

    // Shows the level itself, unless it was taken out of the view meanwhile, and drops the overlay.
    void end()
    {
        delete overlay_.data();
        if (levelView_ && host_ && levelView_->parentWidget() == host_) {
            levelView_->show();
            levelView_->raise();
        }
        // Makes a second end() do nothing, as when the destructor runs after the animation has
        // ended by itself.
        levelView_ = nullptr;
    }

private:
    QPointer<QWidget> host_;
    QPointer<QWidget> levelView_;
    QPointer<ZoomOverlay> overlay_;
    VLTNavigationGeometry::Zoom zoom_;
    QPointF anchor_;
    QRectF frame_;
};

VLTNavigationController::VLTNavigationController() = default;

VLTNavigationController::~VLTNavigationController()
{
    // Goes first, because ending the zoom still touches the host and the level's view.
    transition_.reset();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // Takes the levels' views out of the host and clears their pointers to this controller before
    // the levels are destroyed.
    for (const auto &level : viewControllerStack_)
        detach(level.get());
    viewControllerStack_.clear();
    retired_.clear();
    delete view_.data();
}

QWidget *VLTNavigationController::view()
{
    if (!view_)
        loadView();
    return view_;
}

void VLTNavigationController::loadView()
{
    // Stands in for the browser's background view; the folder note's content lays it out.
    view_ = new QWidget;
    view_->setGeometry(0, 0, 100, 100);
    // Lets eventFilter see the host's resizes and keys.
    view_->installEventFilter(this);
    // Registered under this, the key by which the destructor removes it.
    platform::NotificationCenter::defaultCenter().addObserver(
        RBVLTColorThemeDidChangeNotification, nullptr, [this](const platform::Notification &) { updateColorTheme(); },
        this);
}

void VLTNavigationController::updateColorTheme()
{
    // A theme change does not create the view; without one there is nothing to repaint.
    if (view_)
        view_->update();
}

VLTNavigationController::Level *VLTNavigationController::nextResponder() const
{
    // Null on an empty stack. The push and pop code also uses it to see whether a level is still
    // on top after a call into it.
    return viewControllerStack_.empty() ? nullptr : viewControllerStack_.back().get();
}

std::vector<VLTNavigationController::Level *> VLTNavigationController::viewControllers() const
{
    std::vector<Level *> levels;
    levels.reserve(viewControllerStack_.size());
    for (const auto &level : viewControllerStack_)
        levels.push_back(level.get());
    return levels;
}

void VLTNavigationController::pushViewController(std::unique_ptr<Level> level, const QRectF &fromRect)
{
    if (!level)
        return;
    Level *pushed = level.get();
    viewControllerStack_.push_back(std::move(level));
    // Set before the view is asked for, so the level can already reach the stack while it builds
    // its view.
    pushed->setNavigationController(this);
    QWidget *host = view();
    QWidget *levelView = pushed->view();
    // The view of the level below is left where it is; the new one is raised over it.
    if (levelView)
        addFront(levelView, noteContentRect(QRectF(host->rect())));
    pushed->didAppearByPush();
    // The level may have changed the stack or dropped its view from its own call.
    if (levelView && nextResponder() == pushed && pushed->view() == levelView)
        startTransition(levelView, VLTNavigationGeometry::Zoom::Push,
                        VLTNavigationGeometry::anchorPoint(fromRect, QSizeF(host->size())));
}

void VLTNavigationController::popViewController()
{
    // Besides protecting the root, this makes surplus pops harmless, such as a delayed one
    // arriving after the stack has shrunk.
    if (viewControllerStack_.size() < 2)
        return;
    QWidget *host = view();
    Level *top = viewControllerStack_.back().get();
    // Read before the level is detached: the level below comes back at the frame the popped one
    // had.
    const QRectF frame = top->view() ? QRectF(top->view()->geometry()) : noteContentRect(QRectF(host->rect()));
    top->willDisappearFromPop();
    // The level may have changed the stack in the call above. If it is no longer on top, going on
    // would remove a different level.
    if (viewControllerStack_.empty() || viewControllerStack_.back().get() != top)
        return;
    detach(top);
    std::unique_ptr<Level> popped = std::move(viewControllerStack_.back());
    viewControllerStack_.pop_back();
    retire(std::move(popped));

    Level *shown = viewControllerStack_.back().get();
    QWidget *levelView = shown->view();
    // The view must be in the host before didAppearFromPop, because the level maps its opened
    // item's rectangle into the host's coordinates there.
    if (levelView)
        addFront(levelView, frame);
    const std::optional<QRectF> opened = shown->didAppearFromPop();
    if (levelView && nextResponder() == shown && shown->view() == levelView)
        startTransition(levelView, VLTNavigationGeometry::Zoom::Pop,
                        VLTNavigationGeometry::anchorPoint(opened.value_or(QRectF(0, 0, 0, 0)), QSizeF(host->size())));
}

void VLTNavigationController::setRootViewController(std::unique_ptr<Level> level)
{
    transition_.reset();
    // The stack is emptied before the levels are told, so a level that pops from
    // willDisappearFromPop finds nothing to pop.
    std::vector<std::unique_ptr<Level>> old = std::move(viewControllerStack_);
    viewControllerStack_.clear();
    for (const auto &each : old) {
        each->willDisappearFromPop();
        detach(each.get());
    }
    for (auto &each : old)
        retire(std::move(each));
    // A null level is ignored by the push, which leaves the stack empty.
    pushViewController(std::move(level), QRectF(0, 0, 0, 0));
}

QWidget *VLTNavigationController::transitionOverlay() const
{
    return transition_ ? transition_->overlay() : nullptr;
}

std::optional<VLTNavigationController::Transition> VLTNavigationController::runningTransition() const
{
    // The transition object stays after its zoom has ended, until the next zoom or a reset; the
    // overlay tells whether it is still running.
    if (!transition_ || !transition_->overlay())
        return std::nullopt;
    return transition_->state();
}

void VLTNavigationController::finishTransition()
{
    transition_.reset();
}

bool VLTNavigationController::eventFilter(QObject *watched, QEvent *event)
{
    // The levels fill the stack's view, whatever size the note's page gives it.
    if (event->type() == QEvent::Resize && watched == view_) {
        const QRect frame = noteContentRect(QRectF(view_->rect())).toRect();
        // Views outside the host are skipped; addFront gives them their frame when they return.
        for (const auto &level : viewControllerStack_) {
            QWidget *levelView = level->view();
            if (levelView && levelView->parentWidget() == view_)
                levelView->setGeometry(frame);
        }
    }
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    if (key && watched == view_) {
        // Keys the levels sent up have been to the top level's view already.
        Level *top = nextResponder();
        QWidget *topView = top ? top->view() : nullptr;
        QWidget *focus = QApplication::focusWidget();
        if (topView && focus != topView && !topView->isAncestorOf(focus)) {
            QCoreApplication::sendEvent(topView, event);
            return event->isAccepted();
        }
    }
    return QObject::eventFilter(watched, event);
}

void VLTNavigationController::addFront(QWidget *levelView, const QRectF &frame)
{
    // Changing the parent hides a widget in Qt, hence the show at the end, after the geometry is
    // set.
    if (levelView->parentWidget() != view_)
        levelView->setParent(view_);
    levelView->setGeometry(frame.toRect());
    levelView->raise();
    levelView->show();
}

void VLTNavigationController::detach(Level *level)
{
    // The view may be out of the host already: openFolder removes it when it opens a folder.
    // Without a parent the view is hidden, not deleted.
    if (QWidget *levelView = level->view(); levelView && view_ && levelView->parentWidget() == view_)
        levelView->setParent(nullptr);
    level->setNavigationController(nullptr);
}

void VLTNavigationController::retire(std::unique_ptr<Level> level)
{
    // The first level of a batch starts the timer and later ones join it. If the controller goes
    // first, the timer is dropped and the destructor clears the list.
    if (retired_.empty())
        QTimer::singleShot(0, this, [this] { retired_.clear(); });
    retired_.push_back(std::move(level));
}

void VLTNavigationController::startTransition(QWidget *levelView, VLTNavigationGeometry::Zoom zoom,
                                              const QPointF &anchor)
{
    // A new zoom ends the one still running: only one level is ever moving.
    transition_.reset();
    // Built after the reset, not by assignment alone: otherwise the old zoom would end last and
    // could raise its level over the new overlay.
    transition_ = std::make_unique<ZoomTransition>(view_, levelView, zoom, anchor);
    transition_->startAnimation();
}
