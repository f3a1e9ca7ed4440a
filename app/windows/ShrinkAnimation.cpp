/*
 * Eases each progress step for the delegate, then passes the raw progress on to the base class.
 */
#include "app/windows/ShrinkAnimation.h"

#include <cmath>
#include <numbers>

ShrinkAnimation::ShrinkAnimation(platform::AnimationDelegate *delegate)
{
    setDelegate(delegate);
}

void ShrinkAnimation::setCurrentProgress(float progress)
{
    const double p = progress;
    // Halfway, p = 0.5 gives 1 - 0.25 + 0.4 = 1.15, already past the end.
    const float value = float(1.0 - (1.0 - p) * (1.0 - p) + 0.4 * std::sin(std::numbers::pi * p));
    if (auto *d = dynamic_cast<ShrinkAnimationDelegate *>(delegate()))
        d->shrinkAnimation(this, double(value));
    platform::Animation::setCurrentProgress(progress);
}
