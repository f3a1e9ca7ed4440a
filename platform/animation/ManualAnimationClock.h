#pragma once

// A clock that moves only when told to. While it exists it is the current animation clock;
// animations started meanwhile run no timer and get one frame per advance().

#include "platform/animation/AnimationClock.h"

namespace platform {

class ManualAnimationClock final : public AnimationClock {
public:
    explicit ManualAnimationClock(double start = 0.0);
    // Restores the clock that was current before. Animations still running on this clock stop
    // without telling their delegates.
    ~ManualAnimationClock() override;
    ManualAnimationClock(const ManualAnimationClock &) = delete;
    ManualAnimationClock &operator=(const ManualAnimationClock &) = delete;

    double now() const override { return now_; }

    // Moves the time on by seconds, then runs one frame of every animation on this clock.
    void advance(double seconds);

private:
    double now_;
    AnimationClock *previous_;
};

} // namespace platform
