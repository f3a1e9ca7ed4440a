#pragma once

// The levels of one folder note's browser: the root shows the note's folder and each folder
// opened inside the browser pushes a level on top. Only the top level is visible. A push zooms
// the new level in from three quarters of its size out of the opened item; a pop zooms the
// level below back in from double size towards the item it had opened.

#include "app/browser/VLTNavigationControllerViewController.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>
#include <vector>

class QWidget;

// The transition geometry, in the navigation controller's view coordinates. Anchors are unit
// points of the view's size in the same orientation as the rectangles.
namespace VLTNavigationGeometry {

inline constexpr double TransitionDuration = 0.1;
inline constexpr double PushFromScale = 0.75;
inline constexpr double PopFromScale = 2.0;

enum class Zoom { Push, Pop };

// The centre of source over the view's size; (0.5, 0.5) for the zero rectangle or an empty view.
QPointF anchorPoint(const QRectF &source, const QSizeF &bounds);
// frame scaled by scale about its own point at anchor (a unit point of frame's size), as a layer
// with that anchor point is drawn.
QRectF zoomFrame(const QRectF &frame, const QPointF &anchor, double scale);
// Scale at progress in [0, 1], eased out from the zoom's start scale to 1.
double zoomScale(Zoom zoom, double progress);
// Opacity at progress in [0, 1], eased in from 0 to 1.
double zoomOpacity(double progress);

} // namespace VLTNavigationGeometry

class VLTNavigationController : public QObject {
public:
    using Level = VLTNavigationControllerViewController;

    VLTNavigationController();
    ~VLTNavigationController() override;
    VLTNavigationController(const VLTNavigationController &) = delete;
    VLTNavigationController &operator=(const VLTNavigationController &) = delete;

    // Made on first use.
    QWidget *view();

    void updateColorTheme();

    // Actions and keys that reach the controller go on to the visible level.
    Level *nextResponder() const;

    // fromRect is in the view's coordinates; the zero rectangle when there is none.
    void pushViewController(std::unique_ptr<Level> level, const QRectF &fromRect);
    // The root level is never popped.
    void popViewController();
    // Replaces the whole stack by level.
    void setRootViewController(std::unique_ptr<Level> level);

    // Root first.
    std::vector<Level *> viewControllers() const;

    // The running zoom, if any: its overlay widget (a snapshot drawn over the view) or null.
    QWidget *transitionOverlay() const;
    struct Transition {
        VLTNavigationGeometry::Zoom zoom;
        QPointF anchor;
        QRectF frame;   // the level's frame, where the zoom ends
    };
    std::optional<Transition> runningTransition() const;
    // Ends a running zoom at once, showing the level as it will stay.
    void finishTransition();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class ZoomTransition;

    void loadView();
    void addFront(QWidget *levelView, const QRectF &frame);
    void detach(Level *level);
    void retire(std::unique_ptr<Level> level);
    void startTransition(QWidget *levelView, VLTNavigationGeometry::Zoom zoom, const QPointF &anchor);

    std::vector<std::unique_ptr<Level>> viewControllerStack_;
    // Levels taken off the stack, released on the next turn of the event loop, so that a level
    // may pop itself from its own handlers.
    std::vector<std::unique_ptr<Level>> retired_;
    QPointer<QWidget> view_;
    std::unique_ptr<ZoomTransition> transition_;
};
