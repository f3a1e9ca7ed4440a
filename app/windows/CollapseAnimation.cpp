/*
 * Squares the linear progress and reports it to the delegate, at once or through the main queue,
 * while the base class receives the unsquared value.
 */
#include "app/windows/CollapseAnimation.h"

#include "platform/dispatch/Dispatch.h"

#include <QPointer>

CollapseAnimation::CollapseAnimation(platform::AnimationDelegate *delegate)
{
    setDelegate(delegate);
}

void CollapseAnimation::setCurrentProgress(float progress)
{
    // Half way, 0.5 is reported as 0.25.
    const float value = progress * progress;
    if (platform::MainQueue::isMainThread()) {
        report(value);
    } else {
        // The delegate is looked up when the call runs, not now.
        const QPointer<CollapseAnimation> self(this);
        platform::MainQueue::async([self, value] {
            // The animation may be deleted before the queued call runs.
            if (self)
                self->report(value);
        });
    }
    platform::Animation::setCurrentProgress(progress);
}

void CollapseAnimation::report(float value)
{
    // A null delegate or one of another type hears nothing.
    if (auto *d = dynamic_cast<CollapseAnimationDelegate *>(delegate()))
        d->collapseAnimation(this, double(value));
}
