#pragma once

// Drives the spring back of a note pulled a little off its edge: the eased value
// 1 - (1 - p)^2 + 0.4 sin(pi p) rises fast, overshoots to about 1.235 and settles at 1, so the
// note springs slightly past its edge position and back.

#include "platform/animation/Animation.h"

#include <QPointF>

class ShrinkAnimation;

class ShrinkAnimationDelegate : public virtual platform::AnimationDelegate {
public:
    virtual void shrinkAnimation(ShrinkAnimation *animation, double progress) {}
};

class ShrinkAnimation : public platform::Animation {
    Q_OBJECT
public:
    explicit ShrinkAnimation(platform::AnimationDelegate *delegate = nullptr);

    QPointF startPoint() const { return startPoint_; }
    void setStartPoint(QPointF point) { startPoint_ = point; }
    QPointF endPoint() const { return endPoint_; }
    void setEndPoint(QPointF point) { endPoint_ = point; }

    // The delegate hears the eased value directly, on the calling thread.
    void setCurrentProgress(float progress) override;

private:
    QPointF startPoint_;
    QPointF endPoint_;
};
