/*
 * Supplies seconds from a monotonic timer that starts on the first call of system(), unless
 * another clock has been installed.
 */
#include "platform/animation/AnimationClock.h"

#include <QElapsedTimer>

namespace platform {

namespace {

class SystemClock final : public AnimationClock {
public:
    SystemClock() { timer_.start(); }
    double now() const override { return double(timer_.nsecsElapsed()) / 1e9; }

private:
    QElapsedTimer timer_;
};

// Not owned: whoever installs a clock must put the previous one back before its own is destroyed.
AnimationClock *g_installed = nullptr;

} // namespace

AnimationClock &AnimationClock::system()
{
    static SystemClock clock;
    return clock;
}

AnimationClock &AnimationClock::current()
{
    return g_installed ? *g_installed : system();
}

AnimationClock *AnimationClock::install(AnimationClock *clock)
{
    AnimationClock *previous = g_installed;
    g_installed = clock;
    return previous;
}

} // namespace platform
