#pragma once

// A timed animation that runs on the main thread without blocking the caller. About 60 times
// a second it reports the elapsed fraction of its duration through setCurrentProgress(), which
// subclasses override to turn it into movement. The last frame always reports exactly 1 and
// comes before animationDidEnd, also for a duration of 0.

#include "platform/animation/AnimationDelegate.h"

#include <QObject>
#include <QTimer>

namespace platform {

class AnimationClock;

class Animation : public QObject {
    Q_OBJECT
public:
    static constexpr double FrameRate = 60.0;

    explicit Animation(QObject *parent = nullptr);
    ~Animation() override;

    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }

    // Not owned; clear it before the delegate goes away.
    AnimationDelegate *delegate() const { return delegate_; }
    void setDelegate(AnimationDelegate *delegate) { delegate_ = delegate; }

    // Starts from progress 0 and returns at once; does nothing while running.
    void startAnimation();
    // Stops early; the delegate hears animationDidStop.
    void stopAnimation();
    bool isAnimating() const { return running_; }

    float currentProgress() const { return progress_; }
    // Called with each frame's progress in [0, 1]. Overrides call this to record it.
    virtual void setCurrentProgress(float progress);

private:
    friend class ManualAnimationClock;
    static void stepAll(const AnimationClock *clock);
    static void forgetClock(const AnimationClock *clock);

    void step();
    void unregister();

    double duration_ = 0.0;
    AnimationDelegate *delegate_ = nullptr;
    float progress_ = 0.0f;
    bool running_ = false;
    unsigned run_ = 0;
    double startTime_ = 0.0;
    const AnimationClock *clock_ = nullptr;
    QTimer timer_;
};

} // namespace platform
