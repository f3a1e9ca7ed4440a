#pragma once

// The time base of animations and of the mouse samples of the note views, in seconds. It is
// the system's monotonic clock unless a ManualAnimationClock is installed, which tests and
// harnesses step by hand.

namespace platform {

class AnimationClock {
public:
    virtual ~AnimationClock() = default;
    virtual double now() const = 0;

    static AnimationClock &current();
    static AnimationClock &system();

protected:
    // Makes clock the current one (nullptr: the system clock); returns the one it replaces.
    static AnimationClock *install(AnimationClock *clock);
};

} // namespace platform
