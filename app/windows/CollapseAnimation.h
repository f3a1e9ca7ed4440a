#pragma once

// Drives unfolding, folding back and the hide and unhide slides of a tab: each frame's linear
// progress p becomes the eased value p * p (slow start, full speed at the end), handed to the
// delegate, which moves the windows.

#include "platform/animation/Animation.h"

#include <QPointF>

class CollapseAnimation;

// Delegates that want the eased values derive from this as well as answering the usual
// animation calls.
class CollapseAnimationDelegate : public virtual platform::AnimationDelegate {
public:
    virtual void collapseAnimation(CollapseAnimation *animation, double progress) {}
};

class CollapseAnimation : public platform::Animation {
    Q_OBJECT
public:
    explicit CollapseAnimation(platform::AnimationDelegate *delegate = nullptr);

    // YES for folding back or hiding, NO for unfolding or unhiding.
    bool isCollapse() const { return isCollapse_; }
    void setIsCollapse(bool collapse) { isCollapse_ = collapse; }
    // An unfold that must not make the note's window key.
    bool avoidMakingKeyWindow() const { return avoidMakingKeyWindow_; }
    void setAvoidMakingKeyWindow(bool avoid) { avoidMakingKeyWindow_ = avoid; }
    QPointF startPoint() const { return startPoint_; }
    void setStartPoint(QPointF point) { startPoint_ = point; }
    QPointF endPoint() const { return endPoint_; }
    void setEndPoint(QPointF point) { endPoint_ = point; }

    // The delegate hears the eased value on the main thread, also when this runs elsewhere.
    void setCurrentProgress(float progress) override;

private:
    void report(float value);

    bool isCollapse_ = false;
    bool avoidMakingKeyWindow_ = false;
    QPointF startPoint_;
    QPointF endPoint_;
};
