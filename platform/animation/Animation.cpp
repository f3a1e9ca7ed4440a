/*
 * Turns clock time into animation progress. startAnimation() fixes the clock and the start time;
 * after that step() is called by the timer under the system clock, or through stepAll() under
 * another one. An animation stays in the running() list while it runs, and unregister() takes it
 * out before the delegate is told, so the delegate may restart or delete it.
 */
#include "platform/animation/Animation.h"

#include "platform/animation/AnimationClock.h"

#include <QList>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Running animations, for clocks that step them by hand. Main thread only.
QList<Animation *> &running()
{
    static QList<Animation *> list;
    return list;
}

} // namespace

Animation::Animation(QObject *parent) : QObject(parent)
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(int(std::floor(1000.0 / FrameRate)));
    connect(&timer_, &QTimer::timeout, this, &Animation::step);
}

Animation::~Animation()
{
    unregister();
}

void Animation::startAnimation()
{
    if (running_)
        return;
    clock_ = &AnimationClock::current();
    startTime_ = clock_->now();
    progress_ = 0.0f;
    running_ = true;
    ++run_;
    running().append(this);
    // A hand-stepped clock drives its animations itself.
    if (clock_ == &AnimationClock::system())
        timer_.start();
}

void Animation::stopAnimation()
{
    if (!running_)
        return;
    unregister();
    if (delegate_)
        delegate_->animationDidStop(this);
}

void Animation::setCurrentProgress(float progress)
{
    progress_ = std::clamp(progress, 0.0f, 1.0f);
}

void Animation::step()
{
    if (!running_)
        return;
    const double elapsed = clock_->now() - startTime_;
    // With a duration of 0.25 s, 0.1 s elapsed gives 0.4, and 0.3 s is clamped to 1.
    const float p = duration_ > 0.0 ? float(std::clamp(elapsed / duration_, 0.0, 1.0)) : 1.0f;
    // The frame's receivers may stop, restart or delete this animation.
    const QPointer<Animation> self(this);
    // run_ grows with each start, so a stop and restart within the frame, which leaves running_
    // true, is still noticed.
    const unsigned run = run_;
    setCurrentProgress(p);
    if (!self || !running_ || run_ != run || p < 1.0f)
        return;
    unregister();
    if (delegate_)
        delegate_->animationDidEnd(this);
}

void Animation::unregister()
{
    running_ = false;
    timer_.stop();
    running().removeOne(this);
}

void Animation::stepAll(const AnimationClock *clock)
{
    // A step may change running() or delete animations, hence the copy with guarded pointers. An
    // animation started meanwhile waits for the next call.
    QList<QPointer<Animation>> now;
    for (Animation *a : std::as_const(running()))
        if (a->clock_ == clock)
            now.append(a);
    for (const QPointer<Animation> &a : std::as_const(now))
        if (a && a->running_ && a->clock_ == clock)
            a->step();
}

void Animation::forgetClock(const AnimationClock *clock)
{
    // Copied because unregister() removes entries from the list.
    const QList<Animation *> list = running();
    for (Animation *a : list)
        if (a->clock_ == clock)
            a->unregister();
}

} // namespace platform
