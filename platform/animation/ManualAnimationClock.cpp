/*
 * Makes itself the current clock for its lifetime and steps the animations bound to it.
 */
#include "platform/animation/ManualAnimationClock.h"

#include "platform/animation/Animation.h"

namespace platform {

ManualAnimationClock::ManualAnimationClock(double start)
    : now_(start), previous_(install(this))
{
}

ManualAnimationClock::~ManualAnimationClock()
{
    Animation::forgetClock(this);
    // Puts back the clock found at construction, so nested clocks must be destroyed in reverse
    // order.
    install(previous_);
}

void ManualAnimationClock::advance(double seconds)
{
    now_ += seconds;
    Animation::stepAll(this);
}

} // namespace platform
